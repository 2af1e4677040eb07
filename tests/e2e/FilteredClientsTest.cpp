// A child protected end to end: curl and wget run through the preload
// provider and the real filter, which asks the real agent over the channel,
// against a web server on 127.0.0.1.

#include "foundation/core/AgentChannel.h"
#include "platform/db/Table.h"
#include "tests/common/FileText.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/e2e/WebPages.h"
#include "tests/netlayer/support/LoopbackServer.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

using e2e::Client;
using e2e::ProtectedInstallation;
using netlayer_test::LoopbackServer;

using e2e::pages::ClosedAnswer;
using e2e::pages::kBlockedHost;
using e2e::pages::kListedWord;
using e2e::pages::kSchoolHost;

const std::string kTitledLessonPage = "<html><head><title>Lekcje przyrody</title></head>\n"
                                      "<body><p>Dziś poznamy życie mrówek.</p></body></html>\n";

const std::string kArticleBody = "<html><head><title>Artykul</title></head>\n<body>\n"
                                 "<p>Wstep do artykulu.</p>\n<p>Tu pada slowo " +
                                 kListedWord + " w tresci.</p>\n</body></html>\n";

// Far longer than any one receive: the listed word comes in a later chunk.
std::string LongPageHead() {
    std::string head = "<html><head><title>Dluga strona</title></head>\n<body>\n";
    for (int i = 0; head.size() < 600 * 1024; ++i)
        head += "<p>Akapit numer " + std::to_string(i) + " o ogrodzie i roslinach.</p>\n";
    return head;
}

const std::string kLongPageTail =
    "<p>Ostatni akapit: " + kListedWord + " i dalsze zdania.</p>\n</body></html>\n";

LoopbackServer::Routes SiteRoutes() {
    return {
        {"/strona.html", ClosedAnswer("text/html", kTitledLessonPage)},
        {"/", ClosedAnswer("text/html", "<html><body>Strona czatu</body></html>\n")},
        {"/szukaj", ClosedAnswer("text/html", "<html><body>Wyniki</body></html>\n")},
        {"/pliki/gra.exe", ClosedAnswer("application/octet-stream", std::string(4096, '\x4d'))},
        {"/artykul.html", ClosedAnswer("text/html", kArticleBody)},
        // No length: the cut page ends when the data ends.
        {"/dlugi.html", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" +
                            LongPageHead() + kLongPageTail},
    };
}

std::string Url(const LoopbackServer& server, const std::string& target) {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + target;
}

class Clients : public ::testing::TestWithParam<Client> {
protected:
    ProtectedInstallation installation;
    LoopbackServer server{SiteRoutes()};

    e2e::Fetched Fetch(const std::string& target, const std::string& host = kSchoolHost) {
        return installation.Fetch(GetParam(), {Url(server, target)}, host);
    }
    // curl prints the head only when asked; wget never does: compare bodies.
    std::string Shown(const std::string& templateFile) {
        return installation.ExpectedPage(templateFile, false);
    }
};

TEST_P(Clients, AllowedPageArrivesUnchanged) {
    auto fetched = Fetch("/strona.html");
    EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.body, kTitledLessonPage);
}

TEST_P(Clients, BlockedAddressGetsTheBlockPage) {
    auto fetched = Fetch("/", kBlockedHost);
    EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.body, Shown("block.html"));
}

TEST_P(Clients, ListedWordInTheQueryGetsTheBlockPage) {
    auto fetched = Fetch("/szukaj?q=" + kListedWord);
    EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.body, Shown("block.html"));
}

TEST_P(Clients, BlockedDownloadExtensionGetsTheBlockPage) {
    auto fetched = Fetch("/pliki/gra.exe");
    EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.body, Shown("block.html"));
}

TEST_P(Clients, ListedWordInTheFirstChunkGetsTheBlockPage) {
    auto fetched = Fetch("/artykul.html");
    EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.body, Shown("block.html"));
}

// What went out before the hit stays; from the start of the line holding the
// word on, the page is cut and the rest is the cut-in page.
TEST_P(Clients, ListedWordInALaterChunkCutsThePage) {
    auto fetched = Fetch("/dlugi.html");
    EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
    std::size_t kept = e2e::pages::ExpectCutPage(fetched.body, LongPageHead() + kLongPageTail,
                                                 installation.ExpectedPage("blockhtm.html", false));
    EXPECT_GT(kept, 256u * 1024) << "the cut came in the first chunk";
    EXPECT_LE(kept, LongPageHead().size()) << "the line with the word was kept";
    EXPECT_EQ(fetched.body.find(kListedWord), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(CurlAndWget, Clients, ::testing::Values(Client::Curl, Client::Wget),
                         [](const auto& info) { return std::string(e2e::ClientName(info.param)); });

std::string Text(const platform::db::Value& value) {
    if (value.IsNull())
        return "";
    return value.IsText() ? value.Text() : std::to_string(value.Integer());
}

TEST(Protection, VisitLogAndCategoryUpdateReachTheDatabase) {
    ProtectedInstallation installation;
    LoopbackServer server(SiteRoutes());
    for (auto [target, host] : {std::pair{"/strona.html", kSchoolHost},
                                {"/artykul.html", kSchoolHost},
                                {"/", kBlockedHost},
                                {"/pliki/gra.exe", kSchoolHost}})
        ASSERT_EQ(installation.Fetch(Client::Curl, {Url(server, target)}, host).exitCode, 0);
    installation.StopAgent();

    auto log = installation.Query(
        "SELECT user_id, site, category, forbiden FROM sitelog ORDER BY id_sitelog");
    ASSERT_EQ(log.rows.size(), 4u);
    const std::vector<std::vector<std::string>> expected = {
        {"http://" + kSchoolHost + "/strona.html", "", "0"},
        {"http://" + kSchoolHost + "/artykul.html", "P", "1"},
        {"http://" + kBlockedHost + "/", "P", "1"},
        {"http://" + kSchoolHost + "/pliki/gra.exe", "F", "1"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Text(log.rows[i][0]), std::to_string(installation.ChildId())) << i;
        EXPECT_EQ(Text(log.rows[i][1]), expected[i][0]) << i;
        EXPECT_EQ(Text(log.rows[i][2]), expected[i][1]) << i;
        EXPECT_EQ(Text(log.rows[i][3]), expected[i][2]) << i;
    }
}

// The filter ticks once a minute of browsing. The monotonic clock of the
// client is moved on by libfaketime while the server answers the first
// request, so the second request finds more than a minute gone.
class TimeTick : public ::testing::TestWithParam<bool> {};

TEST_P(TimeTick, ReachesNettimeOnlyAfterAMinute) {
    const bool minutePasses = GetParam();
    ProtectedInstallation installation;
    std::string clock = installation.Root() + "/faketime";
    std::ofstream(clock) << "+0\n";
    LoopbackServer server(SiteRoutes(), [&](const std::string&) {
        if (minutePasses)
            std::ofstream(clock) << "+2m\n";
    });
    auto fetched = installation.Fetch(
        Client::Curl, {Url(server, "/strona.html"), Url(server, "/strona.html?znowu")}, kSchoolHost,
        {{"LD_PRELOAD", FAKETIME_LIBRARY},
         {"FAKETIME_TIMESTAMP_FILE", clock},
         {"FAKETIME_NO_CACHE", "1"}});
    ASSERT_EQ(fetched.exitCode, 0) << fetched.errors;
    ASSERT_EQ(fetched.body, kTitledLessonPage + kTitledLessonPage);
    installation.StopAgent();

    auto days = installation.Query("SELECT minutes, graph FROM nettime WHERE user_id = ?",
                                   {installation.ChildId()});
    ASSERT_EQ(days.rows.size(), 1u);
    std::string graph = Text(days.rows[0][1]);
    bool anySlot = graph.find_first_not_of('0') != std::string::npos;
    // A visit alone makes the day's row with 1 minute and no slot; a tick
    // marks the current slot: 5 minutes.
    EXPECT_EQ(Text(days.rows[0][0]), minutePasses ? "5" : "1");
    EXPECT_EQ(anySlot, minutePasses);
}

INSTANTIATE_TEST_SUITE_P(Minutes, TimeTick, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "AfterAMinute" : "WithinTheFirstMinute");
});

TEST(Protection, NobodyLoggedInAndNoAutomaticUserGetsTheLoginPage) {
    ProtectedInstallation::Options options;
    options.password = "tajne-haslo";
    ProtectedInstallation installation(options);
    LoopbackServer server(SiteRoutes());
    for (Client client : {Client::Curl, Client::Wget}) {
        auto fetched = installation.Fetch(client, {Url(server, "/strona.html")}, kSchoolHost);
        EXPECT_EQ(fetched.exitCode, 0) << e2e::ClientName(client) << fetched.errors;
        EXPECT_EQ(fetched.body, installation.ExpectedPage("blocklogin.html", false))
            << e2e::ClientName(client);
    }
}

// The filter starts a missing agent from inside the child's program; the
// agent must not carry the preload on to itself.
TEST(Protection, AgentStartedByTheFilterRunsWithoutThePreload) {
    ProtectedInstallation::Options options;
    options.startAgent = false;
    ProtectedInstallation installation(options);
    LoopbackServer server(SiteRoutes());
    auto fetched = installation.Fetch(Client::Curl, {Url(server, "/strona.html")}, kSchoolHost);
    EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.body, kTitledLessonPage);
    pid_t agent = installation.AgentPid();
    ASSERT_GT(agent, 0);
    std::string variables =
        testing_support::ReadFile("/proc/" + std::to_string(agent) + "/environ");
    EXPECT_NE(variables.find("VIGILOR_ROOT="), std::string::npos);
    EXPECT_EQ(variables.find("LD_PRELOAD="), std::string::npos);
}

// Every new program searches the compiled word list the agent keeps in Data/
// (root's, read-only for the child); a word the parent adds, committed by
// another program, is in it for the next program the child starts.
TEST(Protection, AWordTheParentAddsReachesTheNextProgram) {
    ProtectedInstallation installation;
    const std::string body = "<html><head><meta charset=\"utf-8\"></head>\n"
                             "<body><p>Dziś o ślimakożercach i ich zwyczajach.</p></body></html>\n";
    LoopbackServer server({{"/slimaki.html", ClosedAnswer("text/html", body)}});
    auto before = installation.Fetch(Client::Curl, {Url(server, "/slimaki.html")}, kSchoolHost);
    EXPECT_EQ(before.exitCode, 0) << before.errors;
    EXPECT_EQ(before.body, body);

    struct stat status {};
    std::string compiled =
        installation.InstallDir() + "Data/" + foundation::kCompiledWordListFileName;
    ASSERT_EQ(::stat(compiled.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    {
        auto database = installation.OpenDatabase();
        platform::db::Table words(*database, "word", platform::db::Access::ReadWrite);
        words.Append();
        words.FieldByName("word").SetAsString("Ślimakożercach");
        words.FieldByName("category").SetAsString("P");
        words.Post();
    }
    auto after = installation.Fetch(Client::Curl, {Url(server, "/slimaki.html")}, kSchoolHost);
    EXPECT_EQ(after.exitCode, 0) << after.errors;
    EXPECT_EQ(after.body, installation.ExpectedPage("block.html", false));
}

} // namespace
