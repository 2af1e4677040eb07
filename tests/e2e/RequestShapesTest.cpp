// Requests however a program writes them, and HTTPS connections, through
// the preload provider and the real filter, decided by the real agent over
// the shipped database.

#include "tests/e2e/BrowserRuns.h"
#include "tests/e2e/HttpsSite.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/e2e/WebPages.h"
#include "tests/netlayer/support/LoopbackServer.h"
#include "tests/netlayer/support/RunProgram.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using e2e::kSecurePage;
using e2e::ProtectedInstallation;
using e2e::pages::kBlockedHost;
using e2e::pages::kSchoolHost;
using netlayer_test::LoopbackServer;

const std::string kServerPage = "<html><body>Strona serwera</body></html>\n";

std::string ServerAnswer() {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(kServerPage.size()) + "\r\nConnection: close\r\n\r\n" + kServerPage;
}

// The server's answer as the filter hands on a page it scanned whole: its
// length behind the server's connection header.
std::string ScannedAnswer() {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
           std::to_string(kServerPage.size()) + "\r\n\r\n" + kServerPage;
}

struct Shape {
    const char* name;
    std::vector<std::string> sends; // Python escapes
    bool blocked;
    const char* logged; // the visit-log row, or nullptr for none
};

const std::vector<Shape> kShapes = {
    {"TrailingDot",
     {"GET / HTTP/1.1\\r\\nHost: rozbierane-czaty.net.\\r\\n\\r\\n"},
     true,
     "http://rozbierane-czaty.net/|P|1"},
    {"NoBlankAfterTheColon",
     {"GET /a.html HTTP/1.1\\r\\nHost:rozbierane-czaty.net\\r\\n\\r\\n"},
     true,
     "http://rozbierane-czaty.net/a.html|P|1"},
    {"CapitalsAndPort",
     {"GET /?q=1 HTTP/1.1\\r\\nHOST: Rozbierane-CZATY.net:80\\r\\n\\r\\n"},
     true,
     "http://rozbierane-czaty.net/?q=1|P|1"},
    {"LineThenHeaders",
     {"GET /b.html HTTP/1.1\\r\\n", "Host: rozbierane-czaty.net\\r\\nAccept: */*\\r\\n\\r\\n"},
     true,
     "http://rozbierane-czaty.net/b.html|P|1"},
    {"HostCutInTwo",
     {"GET /c.html HTTP/1.1\\r\\nHost: rozbierane-", "czaty.net\\r\\n\\r\\n"},
     true,
     "http://rozbierane-czaty.net/c.html|P|1"},
    {"OwnSite", {"GET /d.html HTTP/1.1\\r\\nHost: www.vigilor.info.\\r\\n\\r\\n"}, false, nullptr},
    {"EndsLikeAnOwnSite",
     {"GET /e.html HTTP/1.1\\r\\nHost: evilvigilor.info\\r\\n\\r\\n"},
     false,
     "http://evilvigilor.info/e.html||0"},
};

// One installation for the whole table: each shape is one connection of a
// Python client, its rows follow one another in the visit log.
TEST(RequestShapes, EveryWritingOfARequestIsCheckedLoggedAndAnswered) {
    ProtectedInstallation installation;
    LoopbackServer server(ServerAnswer());
    const std::string blockPage = installation.ExpectedPage("block.html", true);
    std::vector<std::string> expectedLog;
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        std::vector<std::string> args{
            testing_support::SourcePath("tests/netlayer/support/socket_client.py"), "tcp",
            std::to_string(server.Port())};
        args.insert(args.end(), shape.sends.begin(), shape.sends.end());
        auto run = installation.RunFiltered("/usr/bin/python3", args);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        std::string answer = run.output.substr(run.output.find("--\n") + 3);
        // A pass-through site is neither logged nor scanned.
        const std::string expected =
            shape.blocked ? blockPage : (shape.logged ? ScannedAnswer() : ServerAnswer());
        EXPECT_EQ(answer, expected);
        // "sent N, out M" per send: no piece but the last may reach the server.
        std::size_t line = 0;
        for (std::size_t i = 0; i + 1 < shape.sends.size(); ++i) {
            std::size_t end = run.output.find('\n', line);
            EXPECT_TRUE(run.output.substr(line, end - line).ends_with(", out 0")) << "send " << i;
            line = end + 1;
        }
        if (shape.logged)
            expectedLog.push_back(shape.logged);
    }
    EXPECT_EQ(installation.VisitLog(), expectedLog);
}

class Https : public ::testing::Test {
protected:
    ProtectedInstallation installation;
    e2e::HttpsSite site{installation.Root(), kSchoolHost};

    netlayer_test::ProgramRun Curl(const std::string& host) {
        return installation.RunFiltered("/usr/bin/curl",
                                        {"-s", "-S", "-k", "--max-time", "60", "--resolve",
                                         host + ":" + std::to_string(site.Port()) + ":127.0.0.1",
                                         site.Url(host)});
    }
};

// The server name of the ClientHello is checked: a blocked host's
// connection fails, is logged as "https://host/" and never reaches the
// server; another host works and is logged too.
TEST_F(Https, CurlReachesAnUnlistedHostButNotABlockedOne) {
    auto blocked = Curl(kBlockedHost);
    EXPECT_NE(blocked.exitCode, 0);
    EXPECT_EQ(blocked.output, "");
    auto allowed = Curl(kSchoolHost);
    EXPECT_EQ(allowed.exitCode, 0) << allowed.errors;
    EXPECT_NE(allowed.output.find(kSecurePage), std::string::npos);
    EXPECT_EQ(installation.VisitLog(),
              (std::vector<std::string>{"https://" + kBlockedHost + "/|P|1",
                                        "https://" + kSchoolHost + "/||0"}));
}

TEST_F(Https, ABrowserShowsAnUnlistedHostButNotABlockedOne) {
    const char* chromium = e2e::ChromiumProgram();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
    auto browse = [&](const std::string& host, const std::string& profile) {
        std::string folder = installation.Root() + "/" + profile;
        std::filesystem::create_directories(folder + "/home");
        return e2e::LoadAgainAfterNetworkServiceCrash(installation.Root(), [&] {
            return installation.RunFiltered(
                chromium,
                {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--ignore-certificate-errors", "--host-resolver-rules=MAP " + host + " 127.0.0.1",
                 "--user-data-dir=" + folder, "--dump-dom", site.Url(host)},
                {{"HOME", folder + "/home"}}, 90);
        });
    };
    auto allowed = browse(kSchoolHost, "profile-allowed");
    EXPECT_NE(allowed.output.find(kSecurePage), std::string::npos) << allowed.errors;
    auto blocked = browse(kBlockedHost, "profile-blocked");
    EXPECT_EQ(blocked.output.find(kSecurePage), std::string::npos);
    auto log = installation.VisitLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "https://" + kSchoolHost + "/||0"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "https://" + kBlockedHost + "/|P|1"), log.end());
}

} // namespace
