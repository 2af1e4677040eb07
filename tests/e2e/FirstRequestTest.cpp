// A program's first request, in a session where the agent has judged its
// address and made the word list current before: answered from what the
// agent publishes, without a round trip to it, and never from an answer or
// a list that a later commit made stale.

#include "foundation/core/ListedAddress.h"
#include "foundation/core/SharedBlock.h"
#include "tests/common/WaitUntil.h"
#include "tests/e2e/PacedServer.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/e2e/WebPages.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using e2e::PacedServer;
using e2e::ProtectedInstallation;
namespace pages = e2e::pages;

const std::string kFirstLessonPath = "/lekcja.html";

std::string LessonVisit(const std::string& category = "") {
    return "http://" + pages::kSchoolHost + kFirstLessonPath + "|" + category + "|" +
           (category.empty() ? "0" : "1");
}

struct NewProgram : ::testing::Test {
    ProtectedInstallation installation;
    PacedServer server{{{kFirstLessonPath, {pages::WithLength(pages::kLessonPage)}}}};

    // A new curl of the child's desktop fetching the lesson once; killed
    // after timeoutSeconds.
    netlayer_test::ProgramRun FetchLesson(int timeoutSeconds = 120) {
        return installation.RunAsChild(
            "/usr/bin/curl",
            {"-s", "-S", "-H", "Host: " + pages::kSchoolHost, server.Url(kFirstLessonPath)}, {},
            timeoutSeconds);
    }

    // Another program commits, as the console does; returns once the agent
    // has noticed it (it answered before, so the generation must move on).
    template <typename Commit> void CommitWhileJudged(Commit commit) {
        const std::int32_t before = foundation::VerdictGeneration(installation.RootBlock());
        commit(*installation.OpenDatabase());
        ASSERT_TRUE(testing_support::WaitUntil([&] {
            return foundation::VerdictGeneration(installation.RootBlock()) != before;
        })) << "the agent noticed the commit";
    }
};

// Continues a stopped process when the scope ends, also by a failed assertion.
struct ContinueAgent {
    pid_t pid;
    ~ContinueAgent() { ::kill(pid, SIGCONT); }
};

// With the agent stopped, a program that asked it anything would wait for it
// and then be blocked: the second curl's page comes, scanned, all the same,
// and its visit, posted meanwhile, is logged once the agent runs again.
TEST_F(NewProgram, NeedsNoAgentForAnAddressJudgedAndAListMadeCurrentBefore) {
    auto first = FetchLesson();
    ASSERT_EQ(first.exitCode, 0) << first.errors;
    ASSERT_EQ(first.output, pages::kLessonPage);

    const pid_t agent = installation.AgentPid();
    ASSERT_GT(agent, 0);
    ASSERT_EQ(::kill(agent, SIGSTOP), 0);
    netlayer_test::ProgramRun second;
    {
        ContinueAgent resume{agent};
        second = FetchLesson(30);
    }

    ASSERT_EQ(second.exitCode, 0) << second.errors;
    EXPECT_EQ(second.output, pages::kLessonPage);
    EXPECT_EQ(installation.VisitLog(), (std::vector<std::string>{LessonVisit(), LessonVisit()}));
}

TEST_F(NewProgram, IsBlockedByAnAddressListedSinceTheAgentJudgedIt) {
    ASSERT_EQ(FetchLesson().output, pages::kLessonPage);
    CommitWhileJudged([](platform::db::Database& database) {
        const std::string host =
            foundation::NormalizeAddress("http://" + pages::kSchoolHost + kFirstLessonPath).Host;
        database.ExecSQL("INSERT INTO userurl (host, path, document, category, allow, send) "
                         "VALUES (?, '', '', 'P', 0, 0)",
                         {host});
    });

    auto fetched = FetchLesson();

    ASSERT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.output, installation.ExpectedPage("block.html", false));
    EXPECT_EQ(server.RequestsFor(kFirstLessonPath), 1u) << "the blocked request never left";
}

TEST_F(NewProgram, SearchesForAWordListedSinceTheListWasMadeCurrent) {
    ASSERT_EQ(FetchLesson().output, pages::kLessonPage);
    CommitWhileJudged([](platform::db::Database& database) {
        database.ExecSQL("INSERT INTO word (word, category, flag) VALUES ('przyrody', 'P', '')");
    });

    auto fetched = FetchLesson();

    ASSERT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.output, installation.ExpectedPage("block.html", false));
    EXPECT_EQ(installation.VisitLog(), (std::vector<std::string>{LessonVisit(), LessonVisit("P")}));
}

} // namespace
