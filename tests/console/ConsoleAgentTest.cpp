// The console's database work against the real tray agent over the real
// channel: the agent closes its database on command 3, requests that need
// it wait, and command 4 gives it back, whatever the console's work did.
#include "console/core/AgentLock.h"
#include "console/core/CheckDatabase.h"
#include "console/core/ConsoleDatabase.h"
#include "console/core/ConsoleLogin.h"
#include "console/core/DatabaseState.h"
#include "console/core/RepairDatabase.h"
#include "console/core/Schema.h"
#include "foundation/core/AgentChannel.h"
#include "foundation/core/Settings.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Table.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/notify/MessageBox.h"
#include "platform/process/Process.h"
#include "tests/agent/AgentInstallation.h"
#include "tests/common/FileText.h"
#include "tests/console/ScriptedPrompts.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using agent_testing::AgentInstallation;
using console::ConsoleDatabase;
using console_test::RecordingProgress;
using console_test::ScriptedPrompts;
using foundation::acReleaseDatabase;
using foundation::acReopenDatabase;
using foundation::acSetUser;
using foundation::acUpdateUserTime;
using foundation::AgentReplyHandled;
using platform::db::Access;
using platform::db::Table;
using platform::ipc::HWND;

constexpr int kVisits = 300;

// The console's application window: the agent's modal window while it
// holds the database.
class ConsoleWindow {
public:
    ConsoleWindow()
        : handle_(platform::ipc::CreateWindow(
              "TApplication", "Vigilor", 0,
              [](HWND, std::uint32_t, std::uint32_t, std::int32_t) { return 0; })) {}
    ~ConsoleWindow() { platform::ipc::DestroyWindow(handle_); }
    HWND Handle() const { return handle_; }

private:
    HWND handle_;
};

std::vector<std::string> Sites(platform::db::Database& database) {
    std::vector<std::string> sites;
    auto rows = database.Query("SELECT id_sitelog, site FROM sitelog ORDER BY id_sitelog");
    for (const auto& row : rows.rows)
        sites.push_back(std::to_string(row[0].Integer()) + " " + row[1].Text());
    return sites;
}

class ConsoleAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        childId = install.AddUser({.name = "Ania"});
        parentId = install.AddUser({.name = "Mama", .password = "sekret", .parent = true});
        auto database = install.OpenDatabase();
        Table sitelog(*database, "sitelog", Access::ReadWrite);
        for (int i = 0; i < kVisits; ++i) {
            sitelog.Append();
            sitelog.FieldByName("user_id").SetAsInteger(childId);
            sitelog.FieldByName("date").SetAsInteger(46000 + i / 50);
            sitelog.FieldByName("site").SetAsString("http://strona" + std::to_string(i) + ".pl/");
            sitelog.Post();
        }
        sitesBefore = Sites(*database);
    }

    // The agent gave its database back and has no modal window.
    void ExpectAgentServesAgain() {
        ASSERT_EQ(install.Send(acReleaseDatabase, 12345), AgentReplyHandled);
        EXPECT_EQ(install.Block().FResult, 1) << "the console's window is no modal window now";
        install.Send(acReopenDatabase);
        EXPECT_EQ(install.Send(acUpdateUserTime), AgentReplyHandled);
    }

    AgentInstallation install;
    int childId = 0;
    int parentId = 0;
    std::vector<std::string> sitesBefore;
    ConsoleWindow window;
};

TEST_F(ConsoleAgentTest, RepairRunsWithTheAgentsDatabaseClosedAndKeepsEveryRow) {
    install.StartAgent();
    install.Send(acSetUser, childId);
    ConsoleDatabase database(install.DBDir(), install.DatabasePassword());
    Table consoleLog(database.dbMain(), "sitelog", Access::ReadOnly);
    ScriptedPrompts prompts({console::mrYes});
    RecordingProgress progress;
    std::future<std::int32_t> tick;
    progress.onBar = [&](double) {
        if (tick.valid())
            return;
        // The agent holds nothing now: a second release is refused and its
        // time tick waits for the database.
        EXPECT_EQ(install.Send(acReleaseDatabase, 999), AgentReplyHandled);
        EXPECT_EQ(install.Block().FResult, 0);
        tick = std::async(std::launch::async, [&] { return install.Send(acUpdateUserTime); });
    };

    console::RepairDatabase(database, prompts, progress, window.Handle());

    EXPECT_EQ(prompts.Texts(),
              (std::vector<std::string>{console::kRepairQuestionText, console::kRepairDoneText}));
    ASSERT_TRUE(tick.valid());
    EXPECT_EQ(tick.get(), AgentReplyHandled) << "served once the agent had its database again";
    EXPECT_EQ(install.Block().FDayMinutes, 5);
    EXPECT_EQ(progress.calls,
              (std::vector<std::string>{"show Naprawianie bazy danych. 2", "hide"}));
    std::vector<double> totals;
    for (int i = 0; i < 8; ++i)
        totals.push_back(i / 8.0);
    EXPECT_EQ(progress.total, totals) << "one step per table of the dictionary";
    EXPECT_EQ(progress.bar.size(), 8u * 3u);
    EXPECT_EQ(progress.bar.back(), 1.0);
    EXPECT_TRUE(consoleLog.Active()) << "the console's table is open again";
    EXPECT_EQ(consoleLog.RecordCount(), kVisits);
    EXPECT_EQ(Sites(*install.OpenDatabase()), sitesBefore);
    ExpectAgentServesAgain();
}

// The agent refuses while another window holds it (a second console, or
// one of its own dialogs): the parent is asked to close it.
TEST_F(ConsoleAgentTest, RefusingAgentAndAbortChangeNothing) {
    install.StartAgent();
    ConsoleWindow secondConsole;
    ASSERT_EQ(install.Send(acReleaseDatabase, static_cast<std::int32_t>(secondConsole.Handle())),
              AgentReplyHandled);
    ASSERT_EQ(install.Block().FResult, 1);
    ConsoleDatabase database(install.DBDir(), install.DatabasePassword());
    ScriptedPrompts prompts({console::mrYes, console::mrAbort});
    RecordingProgress progress;

    console::RepairDatabase(database, prompts, progress, window.Handle());

    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].text, console::kCloseAgentDialogsText);
    EXPECT_EQ(prompts.shown[1].type, console::TMsgDlgType::mtWarning);
    EXPECT_EQ(prompts.shown[1].buttons, console::mbAbort | console::mbRetry);
    EXPECT_TRUE(progress.calls.empty());
    install.Send(acReopenDatabase);
    EXPECT_EQ(Sites(*install.OpenDatabase()), sitesBefore);
    ExpectAgentServesAgain();
}

TEST_F(ConsoleAgentTest, RetryAfterTheOtherWindowLetGoRepairs) {
    install.StartAgent();
    ConsoleWindow secondConsole;
    install.Send(acReleaseDatabase, static_cast<std::int32_t>(secondConsole.Handle()));
    ConsoleDatabase database(install.DBDir(), install.DatabasePassword());
    ScriptedPrompts prompts({console::mrYes, console::mrRetry});
    prompts.onShow = [&](const std::string& text) {
        if (text == console::kCloseAgentDialogsText)
            install.Send(acReopenDatabase); // the second console ends its work
    };
    RecordingProgress progress;

    console::RepairDatabase(database, prompts, progress, window.Handle());

    EXPECT_EQ(prompts.Texts().back(), console::kRepairDoneText);
    EXPECT_EQ(prompts.shown.size(), 3u);
    ExpectAgentServesAgain();
}

TEST_F(ConsoleAgentTest, AnswerNoAsksNothingOfTheAgent) {
    install.StartAgent();
    ConsoleDatabase database(install.DBDir(), install.DatabasePassword());
    ScriptedPrompts prompts({console::mrNo});
    RecordingProgress progress;

    console::RepairDatabase(database, prompts, progress, window.Handle());

    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{console::kRepairQuestionText});
    EXPECT_TRUE(progress.calls.empty());
    ExpectAgentServesAgain();
}

// A table that cannot be repaired ends the loop; the agent, the console's
// tables and the window are still put back, and the error reaches the
// caller without the success message.
TEST_F(ConsoleAgentTest, FailedRepairStillGivesTheDatabaseBack) {
    {
        auto database = install.OpenDatabase();
        database->ExecSQL("INSERT INTO appdict (type, \"table\") VALUES ('T', 'zaginiona')");
    }
    install.StartAgent();
    install.Send(acSetUser, childId);
    ConsoleDatabase database(install.DBDir(), install.DatabasePassword());
    Table consoleLog(database.dbMain(), "sitelog", Access::ReadOnly);
    ScriptedPrompts prompts({console::mrYes});
    RecordingProgress progress;

    try {
        console::RepairDatabase(database, prompts, progress, window.Handle());
        FAIL() << "a missing table was repaired";
    } catch (const platform::db::DatabaseError& e) {
        EXPECT_EQ(e.Code(), platform::db::ErrorCode::NoSuchTable);
        EXPECT_EQ(e.TableName(), "zaginiona");
    }

    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{console::kRepairQuestionText});
    EXPECT_EQ(progress.calls.back(), "hide");
    EXPECT_EQ(progress.total.size(), 8u) << "the eight tables before it were repaired";
    EXPECT_TRUE(consoleLog.Active());
    EXPECT_EQ(Sites(*install.OpenDatabase()), sitesBefore);
    ExpectAgentServesAgain();
}

TEST_F(ConsoleAgentTest, OldUserTableGainsDamagepassWhileTheAgentRuns) {
    {
        auto database = install.OpenDatabase();
        auto old = console::UserTableDef();
        old.fields.erase(old.fields.begin() + 3);
        database->RestructureTable(old);
    }
    install.StartAgent();
    install.Send(acSetUser, childId);
    ConsoleDatabase database(install.DBDir(), install.DatabasePassword());
    ASSERT_EQ(console::DatabaseState(database.dbMain()), console::dbsOldFormat);
    ScriptedPrompts prompts;

    console::CheckDatabase(database, prompts, window.Handle());

    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(console::DatabaseState(database.dbMain()), console::dbsIntact);
    Table user(database.dbMain(), "user", Access::ReadOnly);
    ASSERT_TRUE(user.FindKey({platform::db::Value(parentId)}));
    EXPECT_EQ(user.FieldByName("name").AsString(), "Mama");
    EXPECT_EQ(user.RecordCount(), 2);
    ExpectAgentServesAgain();
}

// Environment of an agent that the console's client starts itself.
class AgentEnvironment {
public:
    explicit AgentEnvironment(const AgentInstallation& install) {
        Set("QT_QPA_PLATFORM", "offscreen");
        Set(platform::kMessageBoxLogVariable, install.BoxLog());
        std::filesystem::path xdg = std::filesystem::path(install.InstallDir()) / "../../xdg";
        Set("XDG_RUNTIME_DIR", std::filesystem::weakly_canonical(xdg).string());
    }
    ~AgentEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    void Set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Ends the agent that the console's client started.
struct StartedAgent {
    ~StartedAgent() {
        HWND agent = platform::ipc::FindWindow(foundation::kAgentWindowClass,
                                               foundation::kAgentWindowCaption);
        if (pid_t pid = agent ? platform::ipc::GetWindowProcessId(agent) : 0; pid > 0) {
            ::kill(pid, SIGTERM);
            if (!platform::WaitForProgram(pid, 5000)) {
                ::kill(pid, SIGKILL);
                platform::WaitForProgram(pid, 5000);
            }
        }
    }
};

TEST_F(ConsoleAgentTest, ConsoleWithoutARunningAgentStartsOneAndRepairs) {
    AgentEnvironment environment(install);
    StartedAgent started;
    foundation::OpenSharedBlock();
    ConsoleDatabase database(install.DBDir(), install.DatabasePassword());
    ScriptedPrompts prompts({console::mrYes});
    RecordingProgress progress;

    console::RepairDatabase(database, prompts, progress, window.Handle());

    EXPECT_EQ(prompts.Texts().back(), console::kRepairDoneText);
    EXPECT_NE(
        platform::ipc::FindWindow(foundation::kAgentWindowClass, foundation::kAgentWindowCaption),
        0u);
    EXPECT_EQ(Sites(*install.OpenDatabase()), sitesBefore);
}

TEST_F(ConsoleAgentTest, MissingAgentProgramIsNamedAndTheRepairStillRuns) {
    std::filesystem::remove(install.InstallDir() + "vigilortray");
    AgentEnvironment environment(install);
    foundation::OpenSharedBlock();
    ConsoleDatabase database(install.DBDir(), install.DatabasePassword());
    ScriptedPrompts prompts({console::mrYes});
    RecordingProgress progress;

    console::RepairDatabase(database, prompts, progress, window.Handle());

    EXPECT_EQ(prompts.Texts().back(), console::kRepairDoneText);
    auto boxes = platform::ReadCapturedMessageBoxes(install.BoxLog());
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].caption, "Vigilor - Błąd krytyczny");
    EXPECT_NE(boxes[0].text.find("Nie można uruchomić programu"), std::string::npos);
    EXPECT_NE(boxes[0].text.find(install.InstallDir() + "vigilortray"), std::string::npos);
    EXPECT_EQ(Sites(*install.OpenDatabase()), sitesBefore);
}

void WaitForAgentUser(AgentInstallation& install, int id) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (install.Block().FUserId != id && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(ConsoleAgentTest, ConsoleLoginRemembersTheAgentsChildAndLogsTheParentIn) {
    install.StartAgent();
    install.Send(acSetUser, childId);
    ASSERT_EQ(install.Block().FUserId, childId);
    foundation::TSettings settings(install.InstallDir() + foundation::kSettingsFileName);
    console::TUser current;
    console::AgentUser agentUser;

    console::SetConsoleUser({"Mama", parentId}, settings, current, agentUser);

    EXPECT_EQ(current, (console::TUser{"Mama", parentId}));
    EXPECT_EQ(agentUser, (console::AgentUser{true, "Ania", childId}));
    WaitForAgentUser(install, parentId);
    EXPECT_EQ(install.Block().FUserId, parentId) << "the parent at the console is not filtered";
    foundation::TSettings saved(settings.FileName);
    saved.Load();
    EXPECT_EQ(saved.Record.FLastUserName.Get(), "Mama");

    console::SetConsoleUser({"Mama", parentId}, settings, current, agentUser);
    EXPECT_EQ(agentUser, (console::AgentUser{true, "Mama", parentId}));
}

TEST_F(ConsoleAgentTest, ConsoleLoginWithNobodyAtTheAgentKeepsTheAgentUser) {
    install.StartAgent();
    install.Block().FUserId = -1; // nobody logged in through the agent
    foundation::TSettings settings(install.InstallDir() + foundation::kSettingsFileName);
    console::TUser current;
    console::AgentUser agentUser{false, "wcześniejszy", 77};

    console::SetConsoleUser({"Tata", parentId}, settings, current, agentUser);

    EXPECT_EQ(agentUser, (console::AgentUser{false, "wcześniejszy", 77}));
    WaitForAgentUser(install, parentId);
    EXPECT_EQ(install.Block().FUserId, parentId);
}

// A settings file of any size: the record is written over its start and
// what the file held beyond it stays.
class SettingsOfWrongSize : public ConsoleAgentTest, public ::testing::WithParamInterface<int> {};

TEST_P(SettingsOfWrongSize, ConsoleLoginKeepsWhatTheFileHeld) {
    install.StartAgent();
    const std::string file = install.InstallDir() + foundation::kSettingsFileName;
    std::string content(GetParam(), '\x5A');
    std::ofstream(file, std::ios::binary) << content;
    foundation::TSettings settings(file);
    settings.Load();
    console::TUser current;
    console::AgentUser agentUser;

    console::SetConsoleUser({"Mama", parentId}, settings, current, agentUser);

    std::string written = testing_support::ReadFile(file);
    ASSERT_EQ(written.size(), std::max<std::size_t>(content.size(), 736));
    EXPECT_EQ(written[1], 4);
    EXPECT_EQ(written.substr(2, 4), "Mama");
    if (content.size() > 736) {
        EXPECT_EQ(written.substr(736), content.substr(736));
    }
    if (content.size() > 80) {
        EXPECT_EQ(written.substr(80, 8), content.substr(80, 8)) << "read over the defaults";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SettingsOfWrongSize, ::testing::Values(0, 10, 735, 1000));

} // namespace
