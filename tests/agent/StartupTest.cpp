// Start-up of the agent program: database without users, single instance,
// automatic login, the due update.
#include "foundation/core/AgentChannel.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/Settings.h"
#include "platform/db/Table.h"
#include "platform/ipc/MessageNumbers.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/process/Process.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/agent/AgentInstallation.h"
#include "tests/common/AsNobody.h"
#include "tests/common/FileText.h"
#include "tests/common/RecordingProgram.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using enum foundation::TAgentCommand;
using agent_testing::AgentInstallation;
using foundation::AgentReplyHandled;
using foundation::kSettingsFileName;
using foundation::Now;
using foundation::TSettings;

// A stand-in for a neighbour program in the installation's folder.
std::string PlaceRecorder(const AgentInstallation& install, const std::string& program) {
    // Returns what PlaceRecordingProgram gives for the program's path in the install folder. The
    // tests wait for that path and read it to learn whether the agent started the program, and
    // with which parameters.
    return testing_support::PlaceRecordingProgram(install.InstallDir() + program);
}

// Bounded wait for a file that another process writes.
bool WaitForFile(const std::string& path) {
    // Polls every 10 ms and gives up after 20 s. An existing but empty file is still treated as
    // absent, so a reader never sees a file that the other process has created but not yet filled.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(path) || fs::file_size(path) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// True once the process has left the process table, zombie state included
// (20 s at most).
bool WaitUntilGone(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A zombie keeps its /proc entry, so this returns true only after the process's parent has
    // reaped it, not when it merely exits.
    while (fs::exists("/proc/" + std::to_string(pid))) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The parameter is true to drop the user table and false to leave the table as the installation
// made it. Both cases must behave as a database without users.
class NoUsersTest : public ::testing::TestWithParam<bool> {};

TEST_P(NoUsersTest, StartsTheConsoleOnceAndServesWithoutLogin) {
    AgentInstallation install;
    {
        auto database = install.OpenDatabase();
        if (GetParam())
            database->DropTable("user");
    }
    // The recorder is placed before the agent starts, so any start of "vigilor" the agent makes at
    // start-up is captured.
    std::string started = PlaceRecorder(install, "vigilor");
    install.StartAgent(true);

    install.Block().FParam1.Set("http://nieznany.pl/");
    // The address check only has to be handled here; a handled reply shows that the agent got its
    // database open.
    EXPECT_EQ(install.Send(acCanOpenURL), AgentReplyHandled) << "the database is open";
    EXPECT_EQ(install.Send(acLoginUser), AgentReplyHandled) << "no dialog without users";
    // -1 is the block's value when no user is logged in, as the automatic login tests also expect.
    EXPECT_EQ(install.Block().FUserId, -1);
    ASSERT_TRUE(WaitForFile(started));
    // Compare with the updater test, which expects "/tray\n". A lone newline is one recorded start
    // with an empty parameter list.
    EXPECT_EQ(testing_support::ReadFile(started), "\n") << "started once, without parameters";
}

// ::testing::Bool() runs the test twice, once with false and once with true.
INSTANTIATE_TEST_SUITE_P(MissingOrEmptyUserTable, NoUsersTest, ::testing::Bool());

// rfind(..., 0) == 0 is a starts-with test on the caption plus ": ". For example, a box "A: text"
// matches caption "A", but "AB: text" does not.
bool HasBox(const AgentInstallation& install, const std::string& caption) {
    for (const std::string& box : install.Boxes())
        if (box.rfind(caption + ": ", 0) == 0)
            return true;
    return false;
}

TEST(DatabaseFailureTest, MissingDatabaseIsReportedAndTheAgentStillAnswers) {
    AgentInstallation install;
    // Removes the whole database folder before start, so opening the database fails in
    // DataModuleCreate.
    fs::remove_all(install.DBDir());
    install.StartAgent();
    // The agent must still answer requests after its database failed to open.
    EXPECT_EQ(install.Send(acHandshake), AgentReplyHandled);
    EXPECT_TRUE(HasBox(install, "VigilorTray - Błąd (DataModuleCreate)"));
}

// There is no built-in password to fall back on: without the installation's
// secret the agent says which setting is missing and opens nothing.
TEST(DatabaseFailureTest, MissingPasswordSettingIsReportedByName) {
    AgentInstallation install;
    // Deletes the password value from the secrets key before the agent starts, so the agent reads
    // the key without it.
    platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSecretsKey,
                                platform::Access::ReadWrite, false,
                                platform::KeyVisibility::RootOnly)
        .DeleteValue("DatabasePassword");
    install.StartAgent();
    EXPECT_EQ(install.Send(acHandshake), AgentReplyHandled);
    bool named = false;
    for (const std::string& box : install.Boxes())
        named |= box.rfind("VigilorTray - Błąd (DataModuleCreate): ", 0) == 0 &&
                 box.find("\"DatabasePassword\" is missing") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST(DatabaseFailureTest, UnrepairableVisitLogFailsOnlyTheVisits) {
    AgentInstallation install;
    int child = install.AddUser({.name = "Bartek", .password = ""});
    // With the visit table dropped, the repair at start-up fails and reports its own box, while
    // the rest of the database stays usable.
    install.OpenDatabase()->DropTable("sitelog");
    install.StartAgent();
    EXPECT_TRUE(HasBox(install, "VigilorTray - Błąd (OpenDatabase-tblSiteLog.Repair)"));
    // Logs the child in, so its visits would be written to the missing table.
    install.Send(acSetUser, child);

    // Time keeping does not depend on the visit table and still answers.
    EXPECT_EQ(install.Send(acUpdateUserTime), AgentReplyHandled);
    EXPECT_EQ(install.Block().FDayMinutes, 5);
    install.Block().FParam1.Set("http://example.pl/");
    install.Block().FParam2.Set("");
    EXPECT_EQ(install.Send(acAddURLToLog), AgentReplyHandled);
    // FResult 0 is the failed visit log; the failure is reported in its own box.
    EXPECT_EQ(install.Block().FResult, 0);
    EXPECT_TRUE(HasBox(install, "VigilorTray - Błąd (AddURLToLog)"));
}

TEST(EndOfSessionTest, LoginDialogOpensAtStartAndTheSessionEndClosesIt) {
    AgentInstallation install;
    install.AddUser({.name = "Ania", .password = "kot"});
    install.StartAgent(true);
    // The login dialog opens asynchronously after start, so its window is polled for up to 20 s.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (platform::ipc::FindWindow("TfrmLogin", std::nullopt) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(platform::ipc::FindWindow("TfrmLogin", std::nullopt), 0u);
    // The agent is stopped while the login dialog is still open, and StopAgent must return 0.
    EXPECT_EQ(install.StopAgent(), 0);
}

TEST(EndOfSessionTest, ClosingTheWindowOutsideTheSessionEndIsRefused) {
    AgentInstallation install;
    install.StartAgent();
    // SendMessage delivers WM_CLOSE synchronously. After it returns, the agent must still answer
    // and its process must be alive.
    platform::ipc::SendMessage(install.AgentWindow(), platform::ipc::WM_CLOSE, 0, 0);
    EXPECT_EQ(install.Send(acHandshake), AgentReplyHandled);
    EXPECT_TRUE(platform::IsProcessAlive(install.AgentPid()));
}

// The agent started as nobody, as a desktop user would start it.
std::optional<int> RunAgentAsNobody(const AgentInstallation& install, bool runFromService) {
    // Creates or truncates the box log. The permissions then drop only the execute bits (0666), so
    // the agent running as nobody can write its boxes there.
    std::ofstream(install.BoxLog()).flush();
    fs::permissions(install.BoxLog(), fs::perms::all & ~fs::perms::owner_exec &
                                          ~fs::perms::group_exec & ~fs::perms::others_exec);
    std::string program = install.InstallDir() + "vigilortray";
    // The child sets the environment, drops to nobody and runs the agent. Exit codes 126 (could
    // not become nobody) and 127 (execl failed) show up in the parent as a non-zero result.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("VIGILOR_MESSAGEBOX_LOG", install.BoxLog().c_str(), 1);
        // The variable is only set when the test runs the agent as if the service had started it.
        if (runFromService)
            ::setenv("RunFromService", "True", 1);
        if (!testing_support::BecomeNobody())
            ::_exit(126);
        ::execl(program.c_str(), program.c_str(), nullptr);
        ::_exit(127);
    }
    // Reaps the agent within 30 s. On timeout the agent is killed and waited for so no zombie is
    // left, and nullopt is returned.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A death by signal also gives nullopt, so only a normal exit yields a code.
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

TEST(RightsTest, WithoutRightsTheAgentEndsBeforeItOpensAWindow) {
    AgentInstallation install;
    EXPECT_EQ(RunAgentAsNobody(install, false), 0);
    EXPECT_EQ(platform::ipc::FindWindow("TfrmMain", "VigilorTray"), 0u);
    // Without RunFromService, no box may mention the missing rights.
    for (const std::string& box : install.Boxes())
        EXPECT_EQ(box.find("Brak uprawnień systemowych"), std::string::npos) << box;
}

TEST(RightsTest, StartedByTheServiceWithoutRightsShowsTheMissingRightsBox) {
    AgentInstallation install;
    EXPECT_EQ(RunAgentAsNobody(install, true), 0);
    EXPECT_EQ(platform::ipc::FindWindow("TfrmMain", "VigilorTray"), 0u);
    // Exactly one box: the missing rights message under the service error caption.
    ASSERT_EQ(install.Boxes().size(), 1u);
    EXPECT_NE(install.Boxes()[0].find("Brak uprawnień systemowych"), std::string::npos);
    EXPECT_TRUE(HasBox(install, "Vigilor - Błąd obsługi serwisu systemowego"));
}

TEST(EndOfSessionTest, EndSessionMessageEndsTheAgent) {
    AgentInstallation install;
    install.StartAgent();
    // PostMessage queues the message and returns at once, so the agent's end is polled for
    // afterwards.
    platform::ipc::PostMessage(install.AgentWindow(), platform::ipc::WM_ENDSESSION, 1, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (platform::IsProcessAlive(install.AgentPid()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(platform::IsProcessAlive(install.AgentPid()));
}

TEST(SingleInstanceTest, SecondStartEndsAtOnce) {
    AgentInstallation install;
    install.StartAgent();
    // A second copy of the same program in the same installation, started while the first one
    // runs.
    auto second = platform::StartProgram(install.InstallDir() + "vigilortray", {"-noshowlfrm"},
                                         {{"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_TRUE(second);
    // The second start must exit with 0 within 20000 ms, and the first instance must keep
    // answering.
    EXPECT_EQ(platform::WaitForProgram(*second, 20000), 0);
    EXPECT_EQ(install.Send(acHandshake), AgentReplyHandled);
}

// The session's user is the uid the service took from the requester's
// socket (65534, "nobody"), never a name from the environment.
TEST(AutomaticLoginTest, ChildNamedAfterTheSessionUserComesFirst) {
    AgentInstallation install;
    install.AddUser({.name = "Bartek", .password = ""});
    // This user is added after Bartek, who has no password, yet it is chosen. Its password and the
    // case of its name do not keep it from matching the session user nobody.
    int child = install.AddUser({.name = "NoBody", .password = "kot"});
    install.AddUser({.name = "root", .password = "x", .parent = true});
    // The session uid is handed to the agent in this variable; 65534 is nobody's uid.
    install.StartAgent(true, {{"VIGILOR_SESSION_UID", "65534"}});
    EXPECT_EQ(install.Send(acHandshake), AgentReplyHandled);
    EXPECT_EQ(install.Block().FUserId, child);
}

TEST(AutomaticLoginTest, LoginNameFromTheEnvironmentLogsNobodyIn) {
    AgentInstallation install;
    int bartek = install.AddUser({.name = "Bartek", .password = ""});
    install.AddUser({.name = "Kuba", .password = "kot"});
    // Both login name variables name Kuba, yet they are ignored and the passwordless child is
    // logged in.
    install.StartAgent(true, {{"LOGNAME", "Kuba"}, {"USER", "Kuba"}});
    EXPECT_EQ(install.Send(acHandshake), AgentReplyHandled);
    EXPECT_EQ(install.Block().FUserId, bartek) << "the child without a password, not Kuba";
}

TEST(AutomaticLoginTest, ParentNamedAfterTheSessionUserIsNotLoggedIn) {
    AgentInstallation install;
    // The parent shares the session user's name, but the passwordless child is still taken.
    install.AddUser({.name = "Nobody", .password = "m", .parent = true});
    int bartek = install.AddUser({.name = "Bartek", .password = ""});
    install.StartAgent(true, {{"VIGILOR_SESSION_UID", "65534"}});
    EXPECT_EQ(install.Send(acHandshake), AgentReplyHandled);
    EXPECT_EQ(install.Block().FUserId, bartek);
}

TEST(AutomaticLoginTest, OnlyTheFirstRowOfTheSessionUsersNameCounts) {
    AgentInstallation install;
    install.AddUser({.name = "Ania", .password = "m", .parent = true});
    install.AddUser({.name = "ania", .password = "kot"});
    int bartek = install.AddUser({.name = "Bartek", .password = ""});
    // Neither Ania row is logged in from the environment's login name; the passwordless child
    // Bartek is.
    install.StartAgent(true, {{"LOGNAME", "ania"}});
    EXPECT_EQ(install.Send(acHandshake), AgentReplyHandled);
    EXPECT_EQ(install.Block().FUserId, bartek);
}

TEST(AutomaticLoginTest, LoginRequestTakesTheAutomaticUserWithoutADialog) {
    AgentInstallation install;
    install.AddUser({.name = "Mama", .password = "m", .parent = true});
    int bartek = install.AddUser({.name = "Bartek", .password = ""});
    install.StartAgent();
    // Without the argument to StartAgent, nobody is logged in at start. The login request itself
    // then picks the automatic user.
    EXPECT_EQ(install.Block().FUserId, -1);
    EXPECT_EQ(install.Send(acLoginUser), AgentReplyHandled);
    EXPECT_EQ(install.Block().FUserId, bartek);
    EXPECT_EQ(install.Block().FResult, 0);
}

TEST(AutomaticLoginTest, RestartWithNoShowLoginKeepsTheLoggedInUser) {
    AgentInstallation install;
    install.AddUser({.name = "Bartek", .password = ""});
    int ania = install.AddUser({.name = "Ania", .password = "kot"});
    install.StartAgent();
    // The user set here must survive a stop and a restart of the agent.
    install.Send(acSetUser, ania);
    install.StopAgent();
    install.StartAgent();
    EXPECT_EQ(install.Send(acHandshake), AgentReplyHandled);
    EXPECT_EQ(install.Block().FUserId, ania);
    EXPECT_EQ(install.Block().FUserName.Get(), "Ania");
}

// Anyone may write the block: a restarted agent does not take a parent's id
// from it, the parent logs in again.
TEST(AutomaticLoginTest, RestartDoesNotKeepAParentTheBlockNames) {
    AgentInstallation install;
    int mama = install.AddUser({.name = "Mama", .password = "m", .parent = true});
    install.StartAgent();
    install.StopAgent();
    // Between runs, the block is edited directly to name the parent, as any writer of the block
    // could.
    install.Block().FUserId = mama;
    install.Block().FIsParent = true;
    install.StartAgent();
    EXPECT_EQ(install.Send(acHandshake), AgentReplyHandled);
    // After the restart, neither the id nor the parent flag written into the block is kept.
    EXPECT_EQ(install.Block().FUserId, -1);
    EXPECT_FALSE(install.Block().FIsParent);
}

// One case: days since the last update, and whether a start of the updater is expected.
struct DueCase {
    int daysSinceUpdate;
    bool due;
};

// googletest uses PrintTo to show the parameter in test names and failure output.
void PrintTo(const DueCase& c, std::ostream* os) {
    *os << c.daysSinceUpdate << " days, " << (c.due ? "due" : "not due");
}

class DueUpdateTest : public ::testing::TestWithParam<DueCase> {};

TEST_P(DueUpdateTest, FirstLoggedVisitStartsTheUpdaterOnceWhenDue) {
    AgentInstallation install;
    TSettings settings(install.InstallDir() + kSettingsFileName);
    settings.Record.FUpdateInterval = 5;
    // Now() is taken as days here. floor(Now()) is the start of today, so the last update lands at
    // midday daysSinceUpdate days earlier. For example, with 4 the whole-day difference from today
    // is exactly 4 at any hour, while the elapsed time is between 3.5 and 4.5 days.
    settings.Record.FLastUpdate = std::floor(Now()) - GetParam().daysSinceUpdate + 0.5;
    settings.Save();
    int parent = install.AddUser({.name = "Mama", .password = "m", .parent = true});
    std::string started = PlaceRecorder(install, "vigilorupdate");
    std::string updaterPid = install.InstallDir() + "vigilorupdate.pid";
    // Appends shell lines to the recorder that write its pid to a temporary file and rename it.
    // The pid file thus appears only once complete, and WaitForFile never reads half a number.
    std::ofstream(install.InstallDir() + "vigilorupdate", std::ios::app)
        << "echo $$ > '" << updaterPid << ".tmp'; mv '" << updaterPid << ".tmp' '" << updaterPid
        << "'\n";
    install.StartAgent();
    // Logs in the parent, whose visits are not logged, so only the update start is observed.
    install.Send(acSetUser, parent);

    // Two visits are made, and the updater must still be started only once.
    for (int visit = 0; visit < 2; ++visit) {
        install.Block().FParam1.Set("http://example.pl/");
        install.Block().FParam2.Set("");
        ASSERT_EQ(install.Send(acAddURLToLog), AgentReplyHandled);
        EXPECT_EQ(install.Block().FResult, 0) << "a parent's visit is not logged";
    }
    if (GetParam().due) {
        ASSERT_TRUE(WaitForFile(started));
        // One start of the updater with the single parameter /tray.
        EXPECT_EQ(testing_support::ReadFile(started), "/tray\n");
        ASSERT_TRUE(WaitForFile(updaterPid));
        // The updater's pid disappears from /proc only once the agent has reaped it.
        EXPECT_TRUE(WaitUntilGone(std::stoi(testing_support::ReadFile(updaterPid))))
            << "the updater was not reaped";
    } else {
        // The agent answered both requests after any start it would make.
        EXPECT_FALSE(fs::exists(started));
    }
}

// With an interval of 5, the cases are 4 days (due), 3 days (not due) and 30 days (due).
INSTANTIATE_TEST_SUITE_P(DaysSinceTheLastUpdate, DueUpdateTest,
                         ::testing::Values(DueCase{4, true}, DueCase{3, false}, DueCase{30, true}));

} // namespace
