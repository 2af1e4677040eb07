/*
 * Exercises the channel from a program to its tray agent inside a sandboxed AgentInstallation.
 * Each test opens the shared block, sometimes starts the test agent itself, and then sends or
 * posts commands. Results are read from the shared block and from the agent's log. In the log,
 * each start records its arguments, each command gives a line with cmd, lparam and the sender's
 * uid, and pings appear as cmd=0. The tests pin down when the agent is started, restarted or
 * pinged, and what a failed start shows.
 */
#include "foundation/core/AgentChannel.h"

#include "platform/ipc/WindowMessages.h"
#include "platform/notify/MessageBox.h"
#include "platform/process/Process.h"
#include "tests/common/FileText.h"
#include "tests/foundation/AgentInstallation.h"
#include "tests/foundation/ChildProcess.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace foundation {
namespace {

using foundation_test::WaitForText;
using testing_support::ReadFile;

class AgentChannelTest : public testing::Test {
protected:
    // One entry per logged agent start, holding its argument list; an empty string means the agent
    // got no arguments.
    std::vector<std::string> Starts() const { return install_.AgentStarts(); }
    std::string Log() const { return ReadFile(install_.AgentLog()); }

    foundation_test::AgentInstallation install_;
};

TEST_F(AgentChannelTest, RunningAgentAnswersWithoutAStartOrAPing) {
    OpenSharedBlock();
    install_.StartAgent();
    // A sentinel: only a reply written by the agent can turn it into 0, the uid the agent saw for
    // this root process.
    Shared()->FResult = -5;
    EXPECT_TRUE(SendAgentCommand(acGetDayTime, 0));
    EXPECT_EQ(Shared()->FResult, 0) << "the agent saw uid 0";
    EXPECT_EQ(Starts().size(), 1u) << "a running agent must not be started again";
    EXPECT_EQ(Log().find("cmd=0 "), std::string::npos) << "a valid agent window needs no ping";
    EXPECT_NE(Log().find("cmd=9 lparam=0 uid=0"), std::string::npos);
}

TEST_F(AgentChannelTest, ReplyOtherThanHandledIsAFailure) {
    OpenSharedBlock();
    install_.StartAgent();
    // The test agent answers these two with something other than handled, so the send reports
    // failure even though the agent runs.
    EXPECT_FALSE(SendAgentCommand(acReloadDatabase, 0));
    EXPECT_FALSE(SendAgentCommand(kUnassignedCommand, 0));
    EXPECT_TRUE(SendAgentCommand(acHandshake, 0));
}

TEST_F(AgentChannelTest, UnprivilegedSenderUsesTheChannelAndIsSeen) {
    OpenSharedBlock();
    install_.StartAgent();
    auto sent = foundation_test::RunChild(testing_support::BuiltBinary("foundation_test_client"),
                                          {"send", "9", "3"}, foundation_test::kNobody);
    EXPECT_EQ(sent.exitCode, 0);
    // The result the agent returns is the sender's uid, 65534 for the unprivileged user, which
    // shows the channel works across users.
    EXPECT_EQ(sent.output, "result=65534\n");
    EXPECT_NE(Log().find("cmd=9 lparam=3 uid=65534"), std::string::npos);
}

TEST_F(AgentChannelTest, MissingAgentIsStartedAfterTheBlockIsReopened) {
    OpenSharedBlock();
    // Changed only in this process's view. Reading -1 afterwards proves the block was closed and
    // created anew before the agent started.
    Shared()->FUserId = 99; // this process holds the only view
    ASSERT_TRUE(EnsureAgentRunning(true));
    EXPECT_EQ(Starts(), std::vector<std::string>{""});
    EXPECT_EQ(Shared()->FUserId, -1) << "the block was not reopened before the start";
    EXPECT_NE(Log().find("cmd=0 "), std::string::npos) << "the new agent was not pinged";
    EXPECT_TRUE(SendAgentCommand(acUpdateUserTime, 0));
    EXPECT_EQ(Starts().size(), 1u);
}

TEST_F(AgentChannelTest, StartWithoutLoginDialogPassesTheSwitch) {
    OpenSharedBlock();
    ASSERT_TRUE(EnsureAgentRunning(false));
    EXPECT_EQ(Starts(), std::vector<std::string>{"-noshowlfrm"});
}

TEST_F(AgentChannelTest, DeadAgentWindowIsReplacedByANewAgent) {
    OpenSharedBlock();
    install_.StartAgent();
    pid_t first = install_.AgentPids().at(0);
    // Kept to prove that the replacement agent registered a different window.
    WindowHandle stale = Shared()->FAgentWnd;
    ::kill(first, SIGKILL);
    platform::WaitForProgram(first, 5000);
    // The killed agent's window is stale, so the handshake has to start a second agent and still
    // succeed.
    ASSERT_TRUE(SendAgentCommand(acHandshake, 0));
    EXPECT_EQ(Starts().size(), 2u);
    EXPECT_NE(Shared()->FAgentWnd, stale);
}

// An agent that never answers is pinged every 200 ms until 3.5 s have
// passed. Checked by the pings it received, not by a window of wall-clock
// time: a loaded machine may delay pings, never add or hasten them.
TEST_F(AgentChannelTest, MuteAgentIsPolledEvery200MsForThreeAndAHalfSeconds) {
    install_.SetAgentMode("mute");
    OpenSharedBlock();
    std::uint32_t started = platform::GetTickCount();
    EXPECT_TRUE(EnsureAgentRunning(true)) << "the program was started, so the result is true";
    EXPECT_GE(platform::GetTickCount() - started, 3500u);

    std::vector<std::uint32_t> pings;
    std::istringstream log(Log());
    for (std::string line; std::getline(log, line);)
        if (line.starts_with("ping tick="))
            pings.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(10))));
    ASSERT_GE(pings.size(), 2u);
    // Allows at most 3500 / 200 + 2 = 19 pings: the 17 full intervals plus two.
    EXPECT_LE(pings.size(), 3500u / 200u + 2u) << "polled for longer than 3.5 s";
    for (std::size_t i = 1; i < pings.size(); ++i)
        EXPECT_GE(pings[i] - pings[i - 1], 199u) << "ping " << i;
    // The last ping must fall within the final 200 ms, that is, after 3300 ms.
    EXPECT_GT(pings.back() - started, 3500u - 200u) << "gave up early";
    EXPECT_EQ(Starts().size(), 1u);
    EXPECT_TRUE(platform::ReadCapturedMessageBoxes(install_.BoxLog()).empty());
}

TEST_F(AgentChannelTest, UnstartableAgentShowsTheBoxAndNothingIsSent) {
    // With the agent's file removed, every attempt to start it fails.
    std::filesystem::remove(install_.AgentPath());
    OpenSharedBlock();
    EXPECT_FALSE(SendAgentCommand(acHandshake, 0));
    auto boxes = platform::ReadCapturedMessageBoxes(install_.BoxLog());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Vigilor - Błąd krytyczny");
    // Caption and text are matched exactly, with CR LF line breaks and the install folder joined
    // to vigilortray.
    EXPECT_EQ(boxes[0].text, "Nie można uruchomić programu\r\n" + install_.InstallDir() +
                                 "vigilortray\r\nProszę ponownie zainstalować Vigilora !");
}

TEST_F(AgentChannelTest, PostedUserChangeReachesTheAgentStartedWithTheSwitch) {
    OpenSharedBlock();
    PostAgentCommand(42, false);
    EXPECT_EQ(Starts(), std::vector<std::string>{"-noshowlfrm"});
    // Checked with WaitForText, which waits a bounded time for the agent to log command 11 with
    // the posted lparam.
    EXPECT_TRUE(WaitForText(install_.AgentLog(), "cmd=11 lparam=42 uid=0"));
}

TEST_F(AgentChannelTest, PostedAutomaticLoginStartsTheAgentWithoutTheSwitch) {
    OpenSharedBlock();
    PostAgentCommand(0, true);
    EXPECT_EQ(Starts(), std::vector<std::string>{""});
    EXPECT_TRUE(WaitForText(install_.AgentLog(), "cmd=11 lparam=0 uid=0"));
}

} // namespace
} // namespace foundation
