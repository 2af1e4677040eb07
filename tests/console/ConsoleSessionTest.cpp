// The console's start and close against the real tray agent: who needs a
// login, which user the agent gets back at the close (asked, not asked, not
// told at all) and the 90-day trim of the visit log.
#include "console/core/ConsoleSession.h"

#include "console/core/ConsoleLogin.h"
#include "foundation/core/AgentChannel.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/Settings.h"
#include "platform/db/Table.h"
#include "platform/ipc/WindowMessages.h"
#include "tests/agent/AgentInstallation.h"
#include "tests/common/WaitUntil.h"
#include "tests/console/ScriptedPrompts.h"
#include "tests/platform/db/DbTestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using agent_testing::AgentInstallation;
using console_test::ScriptedPrompts;
using foundation::acGetDayTime;
using foundation::acSetUser;
using foundation::AgentRequest;
using foundation::MAKELONG;

// A parent "Mama", a child "Ania" with a password and "Zosia" without one,
// whom the agent logs in when it is told to choose (-1). The agent runs.
class ConsoleSession : public testing::Test {
protected:
    void SetUp() override {
        parent = install.AddUser({.name = "Mama", .password = "sekret", .parent = true});
        ania = install.AddUser({.name = "Ania", .password = "ania1"});
        zosia = install.AddUser({.name = "Zosia"});
        database = install.OpenDatabase();
        install.StartAgent();
    }

    // The console's login with the agent as it is now.
    console::AgentUser ConsoleLogin() {
        foundation::TSettings settings(install.InstallDir() + foundation::kSettingsFileName);
        console::TUser current;
        console::AgentUser agentUser;
        console::SetConsoleUser({"Mama", parent}, settings, current, agentUser);
        EXPECT_TRUE(testing_support::WaitUntil([&] { return install.Block().FUserId == parent; }));
        return agentUser;
    }

    // Returns once the agent has handled every command this process posted
    // before: posted commands are handled in their order, and this one
    // leaves its answer in the block.
    void AgentHandledThePosts() {
        constexpr std::int32_t kUnanswered = -777;
        install.Block().FResult = kUnanswered;
        ASSERT_TRUE(platform::ipc::PostMessage(install.AgentWindow(), foundation::WM_FONTCHANGE,
                                               MAKELONG(AgentRequest, acGetDayTime), 0));
        ASSERT_TRUE(
            testing_support::WaitUntil([&] { return install.Block().FResult != kUnanswered; }));
    }

    void Close(const console::AgentUser& agentUser, bool parentByAgent, ScriptedPrompts& prompts) {
        console::CloseConsoleSession(*database, agentUser, parentByAgent, prompts,
                                     foundation::Today());
        AgentHandledThePosts();
    }

    AgentInstallation install;
    std::unique_ptr<platform::db::Database> database;
    int parent = 0;
    int ania = 0;
    int zosia = 0;
};

TEST_F(ConsoleSession, ParentAtTheAgentNeedsNoLoginAndTheCloseTellsTheAgentNothing) {
    install.Send(acSetUser, parent);
    ASSERT_TRUE(install.Block().FIsParent);
    bool parentByAgent = false;
    int logins = 0;

    EXPECT_TRUE(console::LoginAtStart(&install.Block(), parentByAgent, [&] {
        ++logins;
        return false;
    }));
    EXPECT_TRUE(parentByAgent);
    EXPECT_EQ(logins, 0);

    ScriptedPrompts prompts;
    Close({}, parentByAgent, prompts);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(install.Block().FUserId, parent) << "a -1 would have logged Zosia in";
}

TEST_F(ConsoleSession, WithoutAParentAtTheAgentTheLoginDecides) {
    install.Send(acSetUser, ania);
    for (bool confirmed : {true, false}) {
        bool parentByAgent = false;
        EXPECT_EQ(console::LoginAtStart(&install.Block(), parentByAgent, [&] { return confirmed; }),
                  confirmed);
        EXPECT_FALSE(parentByAgent);
    }
}

struct RestoreCase {
    const char* name;
    console::TModalResult answer;
    bool restoresChild; // else the parent stays logged in at the agent
};

void PrintTo(const RestoreCase& c, std::ostream* os) {
    *os << c.name;
}

class RestoreQuestion : public ConsoleSession, public testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreQuestion, AnswerDecidesWhoTheAgentGets) {
    install.Send(acSetUser, ania);
    const console::AgentUser agentUser = ConsoleLogin();
    ASSERT_EQ(agentUser, (console::AgentUser{true, "Ania", ania}));
    ScriptedPrompts prompts({GetParam().answer});

    Close(agentUser, false, prompts);

    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "Przed uruchomieniem programu zalogowanym użytkownikiem "
                                     "był(a) Ania, czy przywrócić go teraz?");
    EXPECT_EQ(prompts.shown[0].type, console::TMsgDlgType::mtConfirmation);
    EXPECT_EQ(prompts.shown[0].buttons, console::mbYes | console::mbNo);
    EXPECT_EQ(install.Block().FUserId, GetParam().restoresChild ? ania : parent);
}

INSTANTIATE_TEST_SUITE_P(Answers, RestoreQuestion,
                         testing::Values(RestoreCase{"Yes", console::mrYes, true},
                                         RestoreCase{"No", console::mrNo, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleSession, NobodyAtTheAgentLetsTheAgentChooseWithoutAsking) {
    install.Block().FUserId = -1;
    const console::AgentUser agentUser = ConsoleLogin();
    ASSERT_FALSE(agentUser.known);
    ScriptedPrompts prompts({console::mrYes});

    Close(agentUser, false, prompts);

    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(install.Block().FUserId, zosia) << "the agent chose its user without a password";
}

TEST_F(ConsoleSession, AgentsChildDeletedMeanwhileLetsTheAgentChooseWithoutAsking) {
    install.Send(acSetUser, ania);
    const console::AgentUser agentUser = ConsoleLogin();
    ASSERT_TRUE(agentUser.known);
    database->ExecSQL("DELETE FROM user WHERE id_user = ?", {platform::db::Value(ania)});
    ScriptedPrompts prompts({console::mrYes});

    Close(agentUser, false, prompts);

    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(install.Block().FUserId, zosia);
}

// Visits 90 days old survive, 91 days old go; the close trims the log
// whoever the agent gets.
TEST_F(ConsoleSession, CloseKeepsNinetyDaysOfVisits) {
    const int today = foundation::Today();
    {
        platform::db::Table sitelog(*database, "sitelog", platform::db::Access::ReadWrite);
        for (int age : {0, 1, 89, 90, 91, 92, 400})
            db_test::AddVisit(sitelog, ania, today - age,
                              "http://strona" + std::to_string(age) + ".pl/", "", false);
    }
    ScriptedPrompts prompts;

    Close({}, true, prompts);

    auto rows = database->Query("SELECT date FROM sitelog ORDER BY date DESC");
    std::vector<int> ages;
    for (const auto& row : rows.rows)
        ages.push_back(today - static_cast<int>(row.at(0).Integer()));
    EXPECT_EQ(ages, (std::vector<int>{0, 1, 89, 90}));
}

} // namespace
