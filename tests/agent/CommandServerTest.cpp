// The agent program driven over the real channel: replies, results, guards.
#include "foundation/core/AgentChannel.h"
#include "platform/db/Table.h"
#include "platform/ipc/MessageNumbers.h"
#include "platform/ipc/WindowMessages.h"
#include "tests/agent/AgentInstallation.h"
#include "tests/common/AsNobody.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using enum foundation::TAgentCommand;
using agent_testing::AgentInstallation;
using agent_testing::UserRow;
using agent_testing::WaitForWindow;
using foundation::AgentReplyHandled;
using foundation::AgentRequest;
using foundation::kCommandMask;
using foundation::kHighestCommand;
using foundation::kUnassignedCommand;
using foundation::MAKELONG;
using foundation::SendAgentCommand;
using foundation::SharedBlock;
using foundation::WM_FONTCHANGE;
using platform::ipc::HWND;
using platform::ipc::WM_CLOSE;

// Declared after a pending request's future: ends the agent first, so a
// failed check never leaves the test waiting for that request.
struct StopAgentFirst {
    // Held by reference, so the guard must be destroyed before the installation it stops. As a
    // local in a test body it always is.
    AgentInstallation& install;
    // This runs before the earlier declared future is destroyed. A std::async future blocks in its
    // destructor until its task ends, and stopping the agent is what lets a still-pending Send
    // return.
    ~StopAgentFirst() { install.StopAgent(); }
};

// Each test gets its own installation with a child user, a parent user and a running agent. Tests
// that release the database reopen it before they end.
class CommandServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Users are added before StartAgent, so the agent starts with both. The ids returned here
        // are what acSetUser takes as lParam.
        childId = install.AddUser({.name = "Ania", .password = "kot"});
        parentId = install.AddUser({.name = "Mama", .password = "sekret", .parent = true});
        install.StartAgent();
    }

    AgentInstallation install;
    int childId = 0;
    int parentId = 0;
};

TEST_F(CommandServerTest, HandshakePublishesTheWindowAlsoAsCommand128) {
    // Command 128 must meet the same expectations as handshake 0. The fields are overwritten
    // first, so the checks prove that this send wrote them.
    for (int command : {0, 128}) {
        install.Block().FAgentWnd = 0;
        install.Block().FResult = 42;
        EXPECT_EQ(install.Send(command), AgentReplyHandled) << command;
        EXPECT_EQ(install.Block().FAgentWnd, install.AgentWindow()) << command;
        EXPECT_EQ(install.Block().FResult, 0) << command;
    }
}

TEST_F(CommandServerTest, CommandsWithoutReplyClearTheResultAndAnswerZero) {
    // Every value here gets reply 0 yet still has FResult cleared from 42. This includes a value
    // past kHighestCommand and 128 added to an unassigned command.
    for (int command : {int{acReloadDatabase}, int{kUnassignedCommand}, kHighestCommand + 1,
                        int{kCommandMask}, 128 + kUnassignedCommand}) {
        install.Block().FResult = 42;
        EXPECT_EQ(install.Send(command), 0) << command;
        EXPECT_EQ(install.Block().FResult, 0) << command;
    }
    // Reload answers 0, so SendAgentCommand returns false for it. The handshake then shows the
    // agent still answers after a command it does not reply to.
    EXPECT_FALSE(SendAgentCommand(acReloadDatabase, 0));
    EXPECT_TRUE(SendAgentCommand(acHandshake, 0)) << "the agent still serves after command 5";
}

TEST_F(CommandServerTest, ReloadKeepsTheProfileAndAutomaticChoiceSeesNewUsers) {
    install.Send(acSetUser, childId);
    // Added after the agent started. Celina is the only user added with an empty password.
    int later = install.AddUser({.name = "Celina", .password = ""});
    EXPECT_EQ(install.Send(acReloadDatabase), 0);
    EXPECT_EQ(install.Block().FUserId, childId) << "reloading loads no profile";
    // With lParam -1 the agent picks the user itself. It can only pick Celina if the reload read
    // her row.
    install.Send(acSetUser, -1);
    EXPECT_EQ(install.Block().FUserId, later)
        << "the automatic choice finds the user added meanwhile";
}

TEST_F(CommandServerTest, SystemFontChangeBroadcastClearsTheResult) {
    install.Block().FResult = 42;
    // The broadcast reaches the agent's window, and with wParam 0 it still clears FResult.
    platform::ipc::BroadcastMessage(WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(install.Block().FResult, 0);

    install.Block().FResult = 42;
    // Sent directly with low word 0 and high word 2. The agent answers 0 and still clears FResult.
    EXPECT_EQ(platform::ipc::SendMessage(install.AgentWindow(), WM_FONTCHANGE, MAKELONG(0, 2), 0),
              0);
    EXPECT_EQ(install.Block().FResult, 0);
}

TEST_F(CommandServerTest, SetUserLoadsTheProfileOfTheGivenUser) {
    EXPECT_EQ(install.Send(acSetUser, childId), 0);
    // A reference into the shared block, so after the second acSetUser it shows the new values
    // without being read again.
    const SharedBlock& block = install.Block();
    EXPECT_EQ(block.FUserId, childId);
    EXPECT_EQ(block.FUserName.Get(), "Ania");
    EXPECT_FALSE(block.FIsParent);
    // The expected restriction string, blocking flag and limits 45 and 22 are the profile the
    // agent loads for Ania.
    EXPECT_EQ(block.FContentRestr.Get(), "PSVD");
    EXPECT_TRUE(block.FExeBlocking);
    EXPECT_EQ(block.FDayTime, 45);
    EXPECT_EQ(block.FTimeEnd, 22);
    EXPECT_EQ(block.FDayMinutes, 0) << "no day row yet";

    install.Send(acSetUser, parentId);
    EXPECT_EQ(block.FUserId, parentId);
    EXPECT_TRUE(block.FIsParent);
    EXPECT_EQ(block.FContentRestr.Get(), "");
    EXPECT_FALSE(block.FExeBlocking);
    EXPECT_EQ(block.FDayTime, 45) << "a parent keeps the limits of the previous user";
}

TEST_F(CommandServerTest, RefreshStateIsAnswered) {
    install.Block().FResult = 42;
    // Refresh replies AgentReplyHandled and leaves FResult at 0.
    EXPECT_EQ(install.Send(acRefreshState), AgentReplyHandled);
    EXPECT_EQ(install.Block().FResult, 0);
}

// Browser plug-in windows of this process: a "TVigilorForm" inside an
// "IEFrame" window, and one outside any.
TEST_F(CommandServerTest, LoginNotifiesThePluginWindowsInsideBrowserFrames) {
    // Filled by the window procedures below while this thread pumps messages. Each entry pairs a
    // window name with the wParam it received.
    std::vector<std::pair<std::string, std::uint32_t>> received;
    // Makes one window procedure per window. Each records only WM_FONTCHANGE, tagged with the name
    // it was made for.
    auto recorder = [&](const std::string& name) {
        return [&received, name](HWND, std::uint32_t msg, std::uint32_t wParam, std::int32_t) {
            if (msg == WM_FONTCHANGE)
                received.emplace_back(name, wParam);
            return 0;
        };
    };
    HWND frame = platform::ipc::CreateWindow("IEFrame", "przeglądarka", 0, recorder("frame"));
    // Created with frame as parent, so it sits inside the IEFrame window. The window named outside
    // has no parent.
    HWND inside = platform::ipc::CreateWindow("TVigilorForm", "", frame, recorder("inside"));
    HWND outside = platform::ipc::CreateWindow("TVigilorForm", "", 0, recorder("outside"));
    ASSERT_NE(inside, 0u);
    ASSERT_NE(outside, 0u);

    install.Send(acSetUser, childId);
    install.Send(acHandshake); // the posts went out before this reply
    // Pumps this process's queue for up to 10 s until the first notice arrives, sleeping 5 ms only
    // when there was nothing to process.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received.empty() && std::chrono::steady_clock::now() < deadline)
        if (!platform::ipc::ProcessMessages())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // One more pass, so that a notice posted to frame or outside would also be recorded and break
    // the comparison below.
    platform::ipc::ProcessMessages();

    using Received = std::vector<std::pair<std::string, std::uint32_t>>;
    // Exactly one notice is expected, sent to inside, carrying the refresh-state request in
    // wParam.
    EXPECT_EQ(received, (Received{{"inside", MAKELONG(AgentRequest, acRefreshState)}}));
    // Not reached if an ASSERT above failed, since ASSERT returns from the test.
    for (HWND window : {inside, outside, frame})
        platform::ipc::DestroyWindow(window);
}

TEST_F(CommandServerTest, SetUserWithoutAutomaticUserKeepsTheProfile) {
    install.Send(acSetUser, childId);
    // Here -1 finds no automatic user, so the child's profile stays loaded.
    install.Send(acSetUser, -1);
    EXPECT_EQ(install.Block().FUserId, childId);
}

TEST_F(CommandServerTest, SetUserWithoutAutomaticUserLogsTheParentOut) {
    // Shadows the fixture's parentId with a second parent added after the agent started.
    const int parentId = install.AddUser({.name = "Mama", .password = "sekret", .parent = true});
    install.Send(acSetUser, parentId);
    ASSERT_TRUE(install.Block().FIsParent);
    // Unlike the child case, -1 clears a parent's profile to FUserId -1.
    install.Send(acSetUser, -1);
    EXPECT_EQ(install.Block().FUserId, -1)
        << "the children must not browse on the parent's profile";
    EXPECT_FALSE(install.Block().FIsParent);
}

// The child runs as nobody and sends the request itself, so it returns only
// after the agent handled it.
int SendAsNobody(HWND agent, int command, std::int32_t lParam) {
    // The forked child drops to nobody and exits 2 if that fails. Otherwise it exits 0 once
    // SendMessage returns, so exit code 0 means the agent has already handled the request.
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!testing_support::BecomeNobody())
            ::_exit(2);
        platform::ipc::SendMessage(agent, WM_FONTCHANGE,
                                   MAKELONG(AgentRequest, static_cast<std::uint16_t>(command)),
                                   lParam);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Returns the child's exit code, or -1 if the child ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CommandServerTest, UnprivilegedSenderCannotChooseTheUser) {
    // The send went through (exit 0), but the agent refused it and loaded no profile.
    ASSERT_EQ(SendAsNobody(install.AgentWindow(), acSetUser, parentId), 0);
    EXPECT_EQ(install.Block().FUserId, -1);

    // The same request sent from the test process loads the parent.
    install.Send(acSetUser, parentId);
    EXPECT_EQ(install.Block().FUserId, parentId) << "root may";
}

// As the console posts it: the request is taken from the queue later; every
// request clears FResult first, which shows when its handling began.
TEST_F(CommandServerTest, UnprivilegedPostCannotChooseTheUser) {
    // Set to 42 so the wait below can tell when the agent began handling the posted request, which
    // clears it to 0.
    install.SessionBlock().FResult = 42;
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!testing_support::BecomeNobody())
            ::_exit(2);
        // PostMessage returns without waiting, so the child's exit only tells whether the post was
        // queued. Exit 1 means it was not.
        bool posted = platform::ipc::PostMessage(install.AgentWindow(), WM_FONTCHANGE,
                                                 MAKELONG(AgentRequest, acSetUser), parentId);
        ::_exit(posted ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Polls for up to 20 s for FResult to drop to 0.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (install.SessionBlock().FResult != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(install.SessionBlock().FResult, 0) << "the post is being handled";
    // Its reply comes only after the posted request's handling ends, so FUserId below reflects the
    // refused post.
    install.Send(acHandshake); // dispatched once that handling has ended
    EXPECT_EQ(install.Block().FUserId, -1);
}

TEST_F(CommandServerTest, UnprivilegedSenderCannotReleaseTheDatabase) {
    install.Send(acSetUser, childId);
    // Refused when sent as nobody: FResult stays 0 instead of the 1 a privileged release gives.
    ASSERT_EQ(SendAsNobody(install.AgentWindow(), acReleaseDatabase, 77), 0);
    EXPECT_EQ(install.Block().FResult, 0);
    // The database is still open: the time tick does not wait.
    EXPECT_EQ(install.Send(acUpdateUserTime), AgentReplyHandled);
    // One tick adds 5 to the day minutes, as DayAndWeekTimeFollowTheTicks also checks.
    EXPECT_EQ(install.Block().FDayMinutes, 5);
}

TEST_F(CommandServerTest, ReleasedDatabaseMakesTheTimeTickWaitForReopen) {
    install.Send(acSetUser, childId);
    // Releasing from the test process succeeds with FResult 1, with 12345 passed as the console's
    // window.
    ASSERT_EQ(install.Send(acReleaseDatabase, 12345), AgentReplyHandled);
    ASSERT_EQ(install.Block().FResult, 1);
    EXPECT_EQ(install.Send(acReleaseDatabase, 12345), AgentReplyHandled);
    EXPECT_EQ(install.Block().FResult, 0) << "the console's window is the modal window now";

    // Sent from another thread because the tick does not return while the database is released.
    auto tick = std::async(std::launch::async, [&] { return install.Send(acUpdateUserTime); });
    StopAgentFirst guard{install};
    // 700 ms without a reply shows the tick is waiting, not lost.
    EXPECT_EQ(tick.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
    // Reopening lets the waiting tick finish. Its answer and the 5 minutes show it was handled
    // after the wait rather than dropped.
    EXPECT_EQ(install.Send(acReopenDatabase), AgentReplyHandled);
    EXPECT_EQ(tick.get(), AgentReplyHandled);
    EXPECT_EQ(install.Block().FDayMinutes, 5);

    // Release succeeds again, so reopening cleared the modal window.
    EXPECT_EQ(install.Send(acReleaseDatabase, 12345), AgentReplyHandled);
    EXPECT_EQ(install.Block().FResult, 1) << "reopening ended the modal window";
    // Leaves the database open before the guard stops the agent.
    install.Send(acReopenDatabase);
}

TEST_F(CommandServerTest, SessionEndAbandonsARequestWaitingForTheDatabase) {
    install.Send(acSetUser, childId);
    ASSERT_EQ(install.Send(acReleaseDatabase, 12345), AgentReplyHandled);
    // Waits for the database, like the tick in the previous test.
    auto tick = std::async(std::launch::async, [&] { return install.Send(acUpdateUserTime); });
    StopAgentFirst guard{install};
    EXPECT_EQ(tick.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // The agent is stopped while the tick waits, so the tick returns 0 without a reply.
    EXPECT_EQ(install.StopAgent(), 0);
    EXPECT_EQ(tick.get(), 0) << "abandoned, not answered";
    EXPECT_TRUE(install.Boxes().empty());
}

// While the console holds the database its window is the modal window: a
// refused request asks the console to bring that window to the front.
TEST_F(CommandServerTest, RefusedRequestBringsTheConsolesWindowToTheFront) {
    int activations = 0;
    // A window of class TfrmMain in this process. Its procedure counts WM_ACTIVATE messages whose
    // wParam is WA_ACTIVE.
    HWND console = platform::ipc::CreateWindow(
        "TfrmMain", "Vigilor", 0, [&](HWND, std::uint32_t msg, std::uint32_t wParam, std::int32_t) {
            activations += msg == platform::ipc::WM_ACTIVATE && wParam == platform::ipc::WA_ACTIVE;
            return 0;
        });
    // The window handle goes as lParam, making it the modal window while the database is released.
    ASSERT_EQ(install.Send(acReleaseDatabase, static_cast<std::int32_t>(console)),
              AgentReplyHandled);
    ASSERT_EQ(install.Block().FResult, 1);

    // Both commands are refused yet answered, and each must cause exactly one activation.
    for (int command : {acShowLoginDialog, acLoginUser}) {
        int before = activations;
        EXPECT_EQ(install.Send(command), AgentReplyHandled);
        // The activation arrives through this process's queue, so the queue is pumped here for up
        // to 10 s.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (activations == before && std::chrono::steady_clock::now() < deadline)
            if (!platform::ipc::ProcessMessages())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(activations, before + 1) << "command " << command;
    }
    // Reopening ends the release before the window is destroyed.
    install.Send(acReopenDatabase);
    platform::ipc::DestroyWindow(console);
}

TEST_F(CommandServerTest, OpenLoginDialogMakesGuardedCommandsRefuse) {
    // Counted before the dialog opens, so the test can show that acInstallUpdates records nothing.
    int versions = install.OpenDatabase()->TableRecordCount("version");
    // The dialog stays open inside the agent, so this send does not return until the dialog
    // closes.
    auto login = std::async(std::launch::async, [&] { return install.Send(acShowLoginDialog); });
    StopAgentFirst guard{install};
    HWND dialog = WaitForWindow("TfrmLogin");
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(login.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the sender waits while the dialog is open";

    install.Block().FResult = 42;
    // Refused while the dialog is open: FResult stays 0 where a release otherwise gives 1.
    EXPECT_EQ(install.Send(acReleaseDatabase, 12345), AgentReplyHandled);
    EXPECT_EQ(install.Block().FResult, 0);
    EXPECT_EQ(install.Send(acLoginUser), AgentReplyHandled);
    EXPECT_EQ(install.Send(acInstallUpdates), AgentReplyHandled);
    EXPECT_EQ(install.Block().FResult, 0);
    EXPECT_EQ(install.Send(acBlockURL), AgentReplyHandled);
    auto database = install.OpenDatabase();
    EXPECT_EQ(database->TableRecordCount("version"), versions)
        << "nothing installed, nothing recorded";

    // Closing the dialog is what lets the pending acShowLoginDialog return.
    ASSERT_TRUE(platform::ipc::PostMessage(dialog, WM_CLOSE, 0, 0));
    EXPECT_EQ(login.get(), AgentReplyHandled);
    EXPECT_EQ(install.Block().FUserId, -1) << "a cancelled dialog logs nobody in";
    EXPECT_EQ(install.Send(acReleaseDatabase, 12345), AgentReplyHandled);
    EXPECT_EQ(install.Block().FResult, 1) << "no modal window after the dialog closed";
    install.Send(acReopenDatabase);
}

TEST_F(CommandServerTest, BlockDialogForAChildShowsOnlyTheParentsNotice) {
    install.Send(acSetUser, childId);
    // For a child, acBlockURL shows a notice and does not reply until the notice is closed.
    auto block = std::async(std::launch::async, [&] { return install.Send(acBlockURL); });
    StopAgentFirst guard{install};
    HWND notice = WaitForWindow("TfrmMessage");
    ASSERT_NE(notice, 0u);
    EXPECT_EQ(platform::ipc::GetWindowText(notice), "Informacja");
    platform::ipc::PostMessage(notice, WM_CLOSE, 0, 0);
    EXPECT_EQ(block.get(), AgentReplyHandled);
    auto database = install.OpenDatabase();
    // Nothing was added to userurl for the child.
    EXPECT_EQ(database->TableRecordCount("userurl"), 0);
}

TEST_F(CommandServerTest, DayAndWeekTimeFollowTheTicks) {
    install.Send(acSetUser, childId);
    // One tick, after which both day and week time read back as 5 minutes.
    install.Send(acUpdateUserTime);
    EXPECT_EQ(install.Send(acGetDayTime), AgentReplyHandled);
    EXPECT_EQ(install.Block().FResult, 5);
    EXPECT_EQ(install.Send(acGetWeekTime), AgentReplyHandled);
    EXPECT_EQ(install.Block().FResult, 5);
}

TEST_F(CommandServerTest, ParentIsNeitherTimedNorLogged) {
    install.Send(acSetUser, parentId);
    // The URL goes in FParam1, with an empty FParam2.
    install.Block().FParam1.Set("http://example.pl/");
    install.Block().FParam2.Set("");
    EXPECT_EQ(install.Send(acAddURLToLog), AgentReplyHandled);
    EXPECT_EQ(install.Block().FResult, 0);
    EXPECT_EQ(install.Send(acUpdateUserTime), AgentReplyHandled);
    auto database = install.OpenDatabase();
    // Neither the log request nor the tick wrote a row for the parent.
    EXPECT_EQ(database->TableRecordCount("sitelog"), 0);
    EXPECT_EQ(database->TableRecordCount("nettime"), 0);
}

} // namespace
