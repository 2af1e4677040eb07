// A program that fetches page after page on one connection, as a browser and
// a long-running curl do: the scanned pages go on with their length, so the
// connection stays; every page is still checked, scanned and logged.

#include "foundation/core/ListedAddress.h"
#include "foundation/core/SharedBlock.h"
#include "tests/common/WaitUntil.h"
#include "tests/e2e/PacedServer.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/e2e/WebPages.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using e2e::Client;
using e2e::PacedServer;
using e2e::ProtectedInstallation;
namespace pages = e2e::pages;

const std::string kLessonPath = "/lekcja.html";

std::string Visit(const std::string& path, const std::string& category = "") {
    return "http://" + pages::kSchoolHost + path + "|" + category + "|" +
           (category.empty() ? "0" : "1");
}

// The school's host listed in userurl by another program, as the console
// does it.
void ListSchoolHost(const ProtectedInstallation& installation, bool allow) {
    const std::string host =
        foundation::NormalizeAddress("http://" + pages::kSchoolHost + kLessonPath).Host;
    installation.OpenDatabase()->ExecSQL(
        "INSERT INTO userurl (host, path, document, category, allow, send) "
        "VALUES (?, '', '', 'P', ?, 0)",
        {host, allow ? 1 : 0});
}

// The same while the agent has answers out; returns once it has noticed the
// commit (it publishes a new verdict generation, so no filter keeps an
// answer from before it). An agent that has answered nothing yet needs no
// new generation, and publishes none.
void ListSchoolHostWhileJudging(const ProtectedInstallation& installation, bool allow) {
    const std::int32_t before = foundation::VerdictGeneration(installation.RootBlock());
    ListSchoolHost(installation, allow);
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        return foundation::VerdictGeneration(installation.RootBlock()) != before;
    })) << "the agent noticed the commit";
}

// A long-running curl fetching the lesson three times: the first request is
// judged by the agent, the second from then on; the test holds the second
// answer back and acts before the third request.
struct ThreeRequestsOfOneCurl {
    ProtectedInstallation& installation;
    PacedServer& server;
    std::future<e2e::Fetched> fetched;

    ThreeRequestsOfOneCurl(ProtectedInstallation& installation, PacedServer& server)
        : installation(installation), server(server) {
        server.Hold(2);
        fetched = std::async(std::launch::async, [&installation, &server] {
            std::vector<std::string> urls;
            for (int i = 0; i < 3; ++i)
                urls.push_back(server.Url(kLessonPath + "?" + std::to_string(i)));
            return installation.Fetch(Client::Curl, urls, pages::kSchoolHost);
        });
    }
    ~ThreeRequestsOfOneCurl() { server.Release(); }

    bool SecondRequestCame() {
        return testing_support::WaitUntil([&] { return server.RequestsFor(kLessonPath) == 2; },
                                          std::chrono::seconds(60));
    }
    e2e::Fetched Finish() {
        server.Release();
        return fetched.get();
    }
};

// Continues a stopped process when the scope ends, also by a failed assertion.
struct Continue {
    pid_t pid;
    ~Continue() { ::kill(pid, SIGCONT); }
};

// An address the agent judged is answered in the program after that: with
// the agent stopped, a request that needed it would wait for it (or fail and
// be blocked) instead of reaching the server.
TEST(KeptConnections, AJudgedAddressIsAnsweredWithoutTheAgent) {
    ProtectedInstallation installation{{.startAgent = false}};
    ListSchoolHost(installation, true); // allowed: no visit to log
    installation.StartAgent();
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        return installation.SessionBlock().FUserId == installation.ChildId();
    })) << "the child is logged in";
    PacedServer server{{{kLessonPath, {pages::WithLength(pages::kLessonPage)}}}};
    ThreeRequestsOfOneCurl curl(installation, server);
    ASSERT_TRUE(curl.SecondRequestCame());

    const pid_t agent = installation.AgentPid();
    ASSERT_GT(agent, 0);
    ASSERT_EQ(::kill(agent, SIGSTOP), 0);
    {
        Continue resume{agent};
        server.Release();
        EXPECT_TRUE(testing_support::WaitUntil([&] { return server.RequestsFor(kLessonPath) == 3; },
                                               std::chrono::seconds(30)))
            << "the third request waited for the stopped agent";
    }

    auto fetched = curl.Finish();
    ASSERT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.body, pages::kLessonPage + pages::kLessonPage + pages::kLessonPage);
    EXPECT_EQ(server.Connections(), 1u);
}

// Another program blocks the address while one curl holds the agent's answer
// for it: the agent notices the commit by itself, and the next request is
// blocked.
TEST(KeptConnections, AnAddressBlockedByAnotherProgramIsBlockedAtTheNextRequest) {
    ProtectedInstallation installation;
    PacedServer server{{{kLessonPath, {pages::WithLength(pages::kLessonPage)}}}};
    ThreeRequestsOfOneCurl curl(installation, server);
    ASSERT_TRUE(curl.SecondRequestCame());

    ListSchoolHostWhileJudging(installation, false);

    auto fetched = curl.Finish();
    ASSERT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.body, pages::kLessonPage + pages::kLessonPage +
                                installation.ExpectedPage("block.html", false));
    EXPECT_EQ(server.RequestsFor(kLessonPath), 2u) << "the blocked request never left";
    EXPECT_EQ(installation.VisitLog(),
              (std::vector<std::string>{Visit(kLessonPath + "?0"), Visit(kLessonPath + "?1"),
                                        Visit(kLessonPath + "?2", "P")}));
}

// One curl, one kept connection until the page with the listed word: that one
// is replaced by the block page, which ends its connection; the next page
// comes on a new one.
TEST(KeptConnections, OneCurlFetchesScannedPagesOverOneConnectionUntilAPageIsBlocked) {
    ProtectedInstallation installation;
    PacedServer server{{{kLessonPath, {pages::WithLength(pages::kLessonPage)}},
                        {"/artykul.html", {pages::WithLength(pages::kArticle)}}}};
    const std::vector<std::string> paths = {kLessonPath,     kLessonPath, kLessonPath,
                                            "/artykul.html", kLessonPath, kLessonPath};
    std::vector<std::string> urls;
    std::string expected;
    for (const std::string& path : paths) {
        urls.push_back(server.Url(path + "?" + std::to_string(urls.size())));
        expected += path == "/artykul.html" ? installation.ExpectedPage("block.html", false)
                                            : pages::kLessonPage;
    }

    auto fetched = installation.Fetch(Client::Curl, urls, pages::kSchoolHost);

    ASSERT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.body, expected);
    EXPECT_EQ(server.Connections(), 2u) << "one before the blocked page, one after it";
    std::vector<std::string> expectedLog;
    for (std::size_t i = 0; i < paths.size(); ++i)
        expectedLog.push_back(
            Visit(paths[i] + "?" + std::to_string(i), paths[i] == "/artykul.html" ? "P" : ""));
    EXPECT_EQ(installation.VisitLog(), expectedLog) << "every fetch, in order";
}

// Fetches the lesson on one connection, tells the test, waits for its go,
// and fetches it again on the same connection.
constexpr const char* kFetchTwiceOnOneConnection = R"py(import http.client, os, sys, time
host, port, signal = sys.argv[1], int(sys.argv[2]), sys.argv[3]
connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
def fetch():
    connection.request("GET", "/lekcja.html", headers={"Host": host})
    sys.stdout.buffer.write(connection.getresponse().read() + b"--\n")
fetch()
open(signal + ".first", "w").close()
while not os.path.exists(signal + ".go"):
    time.sleep(0.01)
fetch()
)py";

// The parent blocks the site while the child's program holds its connection
// open: its next request on that connection gets the block page at once.
TEST(KeptConnections, AListChangedMeanwhileJudgesTheNextRequestOnAKeptConnection) {
    ProtectedInstallation installation;
    PacedServer server{{{kLessonPath, {pages::WithLength(pages::kLessonPage)}}}};
    const std::string signal = installation.Root() + "/fetched";
    auto run = std::async(std::launch::async, [&] {
        return installation.RunFiltered("/usr/bin/python3",
                                        {"-c", kFetchTwiceOnOneConnection, pages::kSchoolHost,
                                         std::to_string(server.Port()), signal});
    });
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return std::filesystem::exists(signal + ".first"); }, std::chrono::seconds(60)));
    ListSchoolHostWhileJudging(installation, false);
    std::ofstream(signal + ".go").close();

    auto finished = run.get();
    ASSERT_EQ(finished.exitCode, 0) << finished.errors;
    EXPECT_EQ(finished.output, pages::kLessonPage + "--\n" +
                                   installation.ExpectedPage("block.html", false) + "--\n");
    EXPECT_EQ(server.RequestsFor(kLessonPath), 1u) << "the blocked request never left";
    EXPECT_EQ(server.Connections(), 1u);
    EXPECT_EQ(installation.VisitLog(),
              (std::vector<std::string>{Visit(kLessonPath), Visit(kLessonPath, "P")}));
}

} // namespace
