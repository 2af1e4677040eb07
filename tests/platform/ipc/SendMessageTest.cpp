/*
 * Tests the blocking send and the non-blocking post between this process and peer child processes,
 * and among this process's own windows. Fixtures start a sandbox and a serving peer. Tests drive
 * the peer with PeerProtocol messages and check either the returned results or the lines the peer
 * prints, read back with ReadLine in the order handled. Forked children become the unprivileged
 * user to check the sender identity a handler sees. Own-window tests call ProcessMessages or
 * RunMessageLoop themselves, because their handlers run only when this process dispatches.
 */
#include "platform/ipc/MessageFrame.h"
#include "platform/ipc/MessageNumbers.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/ipc/WindowRegistry.h"
#include "tests/common/AsNobody.h"
#include "tests/common/TestSandbox.h"
#include "tests/platform/ipc/PeerProcess.h"
#include "tests/platform/ipc/PeerProtocol.h"
#include "tests/platform/ipc/RawConnection.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ipc = platform::ipc;
using ipc::HWND;

namespace ipc_test {
namespace {

using testing_support::BecomeNobody;
using testing_support::kNobody;

// Runs body in a forked child and gives its exit code (0 = the child's
// checks held).
template <typename Body> int InChild(Body body) {
    // The child leaves through _exit with body's result, so it never returns into the test or runs
    // the parent's fixture teardown.
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Mirrors PeerProcess::Wait: a child killed by signal 11 gives 139, so a crash never reads as
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class SendMessageTest : public ::testing::Test {
protected:
    testing_support::TestSandbox sandbox;
    ServingPeer peer{"TfrmMain", "VigilorTray"};
};

// The peer's kEcho handler returns wParam + lParam as a signed 32-bit result, and expected holds
// that value.
struct EchoCase {
    std::uint32_t wParam;
    std::int32_t lParam;
    std::int32_t expected;
};

void PrintTo(const EchoCase& c, std::ostream* os) {
    *os << "wParam" << c.wParam << "_lParam" << c.lParam;
}

class SendMessageResults : public SendMessageTest,
                           public ::testing::WithParamInterface<EchoCase> {};

TEST_P(SendMessageResults, ReturnsTheHandlersResult) {
    const EchoCase& c = GetParam();
    EXPECT_EQ(ipc::SendMessage(peer.window, kEcho, c.wParam, c.lParam), c.expected);
}

// 7+7420=7427 and 5+(-10)=-5. 0x7FFFFFFF passes unchanged. wParam 0x80000000 comes back as
// INT32_MIN, the same bits read as signed. 0+(-1)=-1 shows that a negative result passes through,
// distinct from the 0 a failed send returns.
INSTANTIATE_TEST_SUITE_P(Values, SendMessageResults,
                         ::testing::Values(EchoCase{7, 7420, 7427}, EchoCase{5, -10, -5},
                                           EchoCase{0x7FFFFFFF, 0, 0x7FFFFFFF},
                                           EchoCase{0x80000000u, 0, INT32_MIN},
                                           EchoCase{0, -1, -1}));

TEST_F(SendMessageTest, HandlerSeesTheSendersProcess) {
    // The handler answers with the identity the receiver attributes to the sender, checked here
    // against this process's own euid and pid.
    EXPECT_EQ(ipc::SendMessage(peer.window, kSenderUid, 0, 0), static_cast<int>(::geteuid()));
    EXPECT_EQ(ipc::SendMessage(peer.window, kSenderPid, 0, 0), ::getpid());
}

TEST_F(SendMessageTest, HandlerSeesAnUnprivilegedSendersUid) {
    HWND target = peer.window;
    // Each failing step returns its own code, 10 to 12, so a non-zero result tells which check
    // broke.
    int failed = InChild([target] {
        if (!BecomeNobody())
            return 10;
        if (ipc::SendMessage(target, kSenderUid, 0, 0) != static_cast<int>(kNobody))
            return 11;
        if (ipc::SendMessage(target, kSenderPid, 0, 0) != ::getpid())
            return 12;
        return 0;
    });
    EXPECT_EQ(failed, 0);
}

TEST_F(SendMessageTest, PostedMessageFromAnUnprivilegedSenderCarriesItsUid) {
    HWND target = peer.window;
    ASSERT_EQ(InChild([target] {
                  // 0x0500 is no PeerProtocol message, so the peer prints it through its "other"
                  // branch, as 1280 in decimal.
                  return BecomeNobody() && ipc::PostMessage(target, 0x0500, 1, 2) ? 0 : 1;
              }),
              0);
    EXPECT_EQ(peer.ReadLine(), "other 1280 1 2");
}

TEST_F(SendMessageTest, WindowOfAnUnprivilegedProcessAnswersRoot) {
    // The pipe carries the handle from the child only after CreateWindow has returned, so the
    // parent never looks for the window before it exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        if (!BecomeNobody())
            ::_exit(10);
        HWND own = ipc::CreateWindow(
            "TNobody", "Nobody", 0, [](HWND, std::uint32_t msg, std::uint32_t w, std::int32_t) {
                if (msg == kQuit)
                    ipc::PostQuitMessage(0);
                // This also answers kQuit, with uid + 0, which makes the expected result of the
                // quit send 0 for a sender with uid 0.
                return static_cast<std::int32_t>(ipc::CurrentSender().uid + w);
            });
        if (::write(ready[1], &own, sizeof own) != sizeof own)
            ::_exit(11);
        ::_exit(ipc::RunMessageLoop());
    }
    HWND hwnd = 0;
    ASSERT_EQ(::read(ready[0], &hwnd, sizeof hwnd), static_cast<ssize_t>(sizeof hwnd));
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(ipc::FindWindow("TNobody", std::nullopt), hwnd);
    EXPECT_EQ(ipc::SendMessage(hwnd, 1, 5, 0), 5); // sender uid 0 + 5
    EXPECT_EQ(ipc::SendMessage(hwnd, kQuit, 0, 0), 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(SendMessageTest, PostReturnsBeforeTheHandlerRuns) {
    // The handler blocks until the test writes a line, which it does only
    // after PostMessage came back.
    ASSERT_TRUE(ipc::PostMessage(peer.window, kGate, 5, 0));
    peer.WriteLine("go");
    EXPECT_EQ(peer.ReadLine(), "gate 5");
}

TEST_F(SendMessageTest, PostedMessagesRunInOrder) {
    // kQuit is posted after all 200 records, so exit code 3 together with all 200 lines shows the
    // quit ran only after them.
    for (std::uint32_t i = 1; i <= 200; ++i)
        ASSERT_TRUE(ipc::PostMessage(peer.window, kRecord, i, 0));
    ASSERT_TRUE(ipc::PostMessage(peer.window, kQuit, 3, 0));
    for (std::uint32_t i = 1; i <= 200; ++i)
        ASSERT_EQ(peer.ReadLine(), "record " + std::to_string(i));
    EXPECT_EQ(peer.Wait(), 3);
}

TEST_F(SendMessageTest, MessagesAreHandledOneAtATime) {
    // The first handler waits until another message is pending and returns
    // without dispatching it: the second runs only after the first ended.
    auto first = std::async(std::launch::async,
                            [&] { return ipc::SendMessage(peer.window, kHoldUntilNext, 1, 0); });
    // Waiting for "enter 1" ensures the first handler is already running before the second send
    // starts.
    ASSERT_EQ(peer.ReadLine(), "enter 1");
    EXPECT_EQ(ipc::SendMessage(peer.window, kRecord, 2, 0), 1);
    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(peer.ReadLine(), "leave 1");
    // "record 2" must follow "leave 1": the second message's handler started only after the first
    // had returned.
    EXPECT_EQ(peer.ReadLine(), "record 2");
}

TEST_F(SendMessageTest, HandlerWaitingWithMessageProcessingServesOtherSenders) {
    auto waiting = std::async(
        std::launch::async, [&] { return ipc::SendMessage(peer.window, kWaitWithMessages, 0, 0); });
    // Waiting for "waiting" ensures the handler is inside its nested processing before the other
    // sends arrive.
    ASSERT_EQ(peer.ReadLine(), "waiting");
    // Answered by the nested loop while the first send is still blocked: 40 + 2.
    EXPECT_EQ(ipc::SendMessage(peer.window, kEcho, 40, 2), 42);
    EXPECT_EQ(ipc::SendMessage(peer.window, kRelease, 0, 0), 1);
    EXPECT_EQ(waiting.get(), 1);
    EXPECT_EQ(peer.ReadLine(), "release");
    // The kRelease handler's line comes before the line of the handler it released, as that
    // handler resumes only afterwards.
    EXPECT_EQ(peer.ReadLine(), "released");
}

TEST_F(SendMessageTest, DeadWindowFailsAtOnce) {
    // The peer is killed and reaped before any message is sent, so both calls address a window
    // whose process is gone.
    peer.Kill(SIGKILL);
    peer.Wait();
    EXPECT_EQ(ipc::SendMessage(peer.window, kEcho, 1, 2), 0);
    EXPECT_FALSE(ipc::PostMessage(peer.window, kEcho, 1, 2));
}

TEST_F(SendMessageTest, KeptConnectionToAKilledReceiverFails) {
    ASSERT_EQ(ipc::SendMessage(peer.window, kEcho, 1, 2), 3); // connection now kept
    peer.Kill(SIGKILL);
    peer.Wait();
    EXPECT_EQ(ipc::SendMessage(peer.window, kEcho, 1, 2), 0);
    EXPECT_FALSE(ipc::PostMessage(peer.window, kEcho, 1, 2));
}

// Here the receiver dies while its handler holds this sender's request. The blocked send must end
// and report 0, the same value as any other failed send.
TEST_F(SendMessageTest, SenderWaitingWhenTheReceiverDiesGetsZero) {
    auto waiting = std::async(std::launch::async,
                              [&] { return ipc::SendMessage(peer.window, kHoldUntilNext, 1, 0); });
    ASSERT_EQ(peer.ReadLine(), "enter 1");
    peer.Kill(SIGKILL);
    EXPECT_EQ(waiting.get(), 0);
}

TEST_F(SendMessageTest, GarbageFromAConnectionCostsOnlyThatConnection) {
    // Two junk inputs, each on its own connection closed right away: 24 bytes of 0xff, and short
    // text that stops before a whole frame.
    for (const std::string& junk : {std::string(24, '\xff'), std::string("half a frame")}) {
        int fd = ConnectTo(peer.window);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
        ::close(fd);
    }
    EXPECT_EQ(ipc::SendMessage(peer.window, kRecord, 1, 0), 1);
    EXPECT_EQ(peer.ReadLine(), "record 1");
}

TEST_F(SendMessageTest, ZeroHandleIsNoWindow) {
    EXPECT_EQ(ipc::SendMessage(0, kEcho, 1, 2), 0);
    EXPECT_FALSE(ipc::PostMessage(0, kEcho, 1, 2));
    EXPECT_FALSE(ipc::IsWindow(0));
}

// The receiver sends back to the sender's window while the sender waits, as
// the agent sends progress to the updater during an installation.
TEST_F(SendMessageTest, NestedSendsInBothDirectionsDoNotDeadlock) {
    std::vector<pid_t> bounceSenders;
    HWND own = 0;
    own =
        ipc::CreateWindow("TUpdater", "Updater", 0,
                          [&](HWND, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam) {
                              if (msg != kBounce)
                                  return 0;
                              bounceSenders.push_back(ipc::CurrentSender().pid);
                              if (wParam == 0)
                                  return 1000;
                              // lParam is the peer's window, put there by its kSendBack handler,
                              // so each level sends back to the same peer with wParam one lower.
                              return ipc::SendMessage(static_cast<HWND>(lParam), kSendBack,
                                                      wParam - 1, static_cast<std::int32_t>(own)) +
                                     1;
                          });
    ASSERT_NE(own, 0u);
    // 6 kSendBack (5..0) and 5 kBounce (5..1) each add one to 1000.
    EXPECT_EQ(ipc::SendMessage(peer.window, kSendBack, 5, static_cast<std::int32_t>(own)), 1011);
    // Six kBounce messages (wParam 5 to 0), and every one of them came from the peer process.
    EXPECT_EQ(bounceSenders, std::vector<pid_t>(6, peer.Pid()));
    // With all nested dispatches over, the current sender reads as this process again, so no
    // nested sender was left behind.
    EXPECT_EQ(ipc::CurrentSender().pid, ::getpid());
}

// A third process makes us send again to a receiver that already has our
// first request: the receiver answers the first before the second, so the
// replies come back in the opposite order of the waits.
TEST_F(SendMessageTest, RepliesArrivingOutOfNestingOrderReachTheirSenders) {
    HWND own = ipc::CreateWindow(
        "TMiddle", "Middle", 0, [&](HWND, std::uint32_t msg, std::uint32_t, std::int32_t) {
            return msg == kRecord ? ipc::SendMessage(peer.window, kEcho, 40, 2) : 0;
        });
    ASSERT_NE(own, 0u);
    std::string thirdsAnswer;
    // Waits until the peer is holding our first request, then starts a third process that sends
    // kRecord to our Middle window. Our handler runs during our still-pending first send and sends
    // kEcho to the same peer.
    std::thread trigger([&] {
        if (peer.ReadLine() != "enter 1")
            return;
        // Arguments for the peer program's send mode: target handle, message, wParam and lParam.
        // Its printed line is its result.
        PeerProcess third({"send", std::to_string(own), std::to_string(kRecord), "0", "0"});
        thirdsAnswer = third.ReadLine();
        third.Wait();
    });
    EXPECT_EQ(ipc::SendMessage(peer.window, kHoldUntilNext, 1, 0), 1);
    trigger.join();
    // 42 is the kEcho 40 + 2 that our Middle handler got from the peer and returned to the third
    // process.
    EXPECT_EQ(thirdsAnswer, "result 42");
}

TEST_F(SendMessageTest, BroadcastReachesEveryTopLevelWindow) {
    int ownCalls = 0;
    HWND own = ipc::CreateWindow("TOwn", "Own", 0,
                                 [&](HWND, std::uint32_t msg, std::uint32_t, std::int32_t) {
                                     ownCalls += msg == ipc::WM_FONTCHANGE;
                                     return 0;
                                 });
    ASSERT_NE(own, 0u);
    ServingPeer second("TSecond", "Second", "TChild", "Child");
    // 3 counts the top-level windows: our own, the fixture peer's and the second peer's. The
    // second peer's child window is left out.
    EXPECT_EQ(ipc::BroadcastMessage(ipc::WM_FONTCHANGE, 0, 0), 3);
    EXPECT_EQ(ownCalls, 1);
    // The peer prints the broadcast message through its "other" branch, as 29 in decimal.
    EXPECT_EQ(peer.ReadLine(), "other 29 0 0");
    EXPECT_EQ(second.ReadLine(), "other 29 0 0");
    // The child got nothing: the next line of the second peer is this record.
    EXPECT_EQ(ipc::SendMessage(second.window, kRecord, 1, 0), 1);
    EXPECT_EQ(second.ReadLine(), "record 1");
}

// Only a sandbox, no peer: every window in these tests belongs to this process.
class OwnWindowTest : public ::testing::Test {
protected:
    // A window of this process that notes the wParam of every message.
    HWND RecordingWindow() {
        return ipc::CreateWindow("TOwn", "Own", 0,
                                 [this](HWND, std::uint32_t, std::uint32_t wParam, std::int32_t) {
                                     // Runs on the dispatching thread, which in these tests is the
                                     // test thread, so seen needs no locking.
                                     seen.push_back(wParam);
                                     return 0;
                                 });
    }

    testing_support::TestSandbox sandbox;
    std::vector<std::uint32_t> seen;
};

TEST_F(OwnWindowTest, OtherThreadsMessagesRunOnTheMessageThread) {
    std::thread::id handlerThread;
    HWND own = ipc::CreateWindow(
        "TOwn", "Own", 0, [&](HWND, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam) {
            // Records which thread ran the handler, checked after the loop against the thread that
            // called RunMessageLoop.
            handlerThread = std::this_thread::get_id();
            if (msg == kQuit)
                ipc::PostQuitMessage(static_cast<int>(wParam));
            return static_cast<std::int32_t>(wParam) + lParam;
        });
    ASSERT_NE(own, 0u);
    std::int32_t sent = 0;
    std::thread other([&] {
        sent = ipc::SendMessage(own, kEcho, 40, 2);
        ipc::PostMessage(own, kQuit, 9, 0);
    });
    // RunMessageLoop returns the code given to PostQuitMessage, here the kQuit wParam 9.
    EXPECT_EQ(ipc::RunMessageLoop(), 9);
    other.join();
    EXPECT_EQ(sent, 42);
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
}

TEST_F(OwnWindowTest, SendToOwnWindowOnTheMessageThreadCallsTheHandlerDirectly) {
    HWND own = ipc::CreateWindow(
        "TOwn", "Own", 0,
        [](HWND, std::uint32_t, std::uint32_t, std::int32_t lParam) { return lParam * 2; });
    // No ProcessMessages is needed: the call from the message thread runs the handler at once and
    // returns 21 * 2.
    EXPECT_EQ(ipc::SendMessage(own, 1, 0, 21), 42);
}

TEST_F(OwnWindowTest, PostedToOwnWindowWaitsForMessageProcessing) {
    HWND own = RecordingWindow();
    ASSERT_TRUE(ipc::PostMessage(own, 1, 1, 0));
    ASSERT_TRUE(ipc::PostMessage(own, 1, 2, 0));
    EXPECT_TRUE(seen.empty());
    pollfd fd{ipc::MessageFd(), POLLIN, 0};
    // While posts are pending, the message fd polls readable without blocking.
    EXPECT_EQ(::poll(&fd, 1, 0), 1);
    EXPECT_TRUE(ipc::ProcessMessages());
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2}));
    // Once both posts are dispatched in order, the fd is quiet again, and a second pass reports
    // that it had nothing to do.
    EXPECT_EQ(::poll(&fd, 1, 0), 0);
    EXPECT_FALSE(ipc::ProcessMessages());
}

// A sender writes its first frame right after connecting: the pass that
// accepts the connection handles that frame too, not the pass after it.
TEST_F(OwnWindowTest, AFrameThatCameWithItsConnectionIsHandledInTheSamePass) {
    HWND own = RecordingWindow();
    int fd = ConnectTo(own);
    ASSERT_GE(fd, 0);
    // Built by hand with wParam 7 and written before any processing, so the frame is already
    // waiting when the connection is accepted.
    const ipc::MessageFrame frame{ipc::FrameKind::Post, 1, own, 1, 7, 0};
    ASSERT_EQ(::write(fd, &frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
    pollfd ready{ipc::MessageFd(), POLLIN, 0};
    // Waits up to 5 s for the pending connection to make the message fd readable.
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);
    EXPECT_TRUE(ipc::ProcessMessages());
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{7}));
    ::close(fd);
}

TEST_F(OwnWindowTest, PostedQueueIsBounded) {
    HWND own = ipc::CreateWindow(
        "TOwn", "Own", 0, [](HWND, std::uint32_t, std::uint32_t, std::int32_t) { return 0; });
    // 10000 queued posts are accepted and the 10001st is refused. After one processing pass,
    // posting works again.
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(ipc::PostMessage(own, 1, 0, 0)) << i;
    EXPECT_FALSE(ipc::PostMessage(own, 1, 0, 0));
    EXPECT_TRUE(ipc::ProcessMessages());
    EXPECT_TRUE(ipc::PostMessage(own, 1, 0, 0));
}

TEST_F(OwnWindowTest, HandlerExceptionReachesTheDispatcherAndTheSenderGetsZero) {
    HWND own = ipc::CreateWindow(
        "TOwn", "Own", 0, [](HWND, std::uint32_t, std::uint32_t, std::int32_t) -> std::int32_t {
            throw std::runtime_error("handler failed");
        });
    auto sent = std::async(std::launch::async, [&] { return ipc::SendMessage(own, 1, 0, 0); });
    pollfd fd{ipc::MessageFd(), POLLIN, 0};
    bool thrown = false;
    // The send from the other thread may arrive after a given pass, so this keeps polling and
    // processing until the handler's exception leaves ProcessMessages on this thread.
    while (!thrown) {
        ::poll(&fd, 1, -1);
        try {
            ipc::ProcessMessages();
        } catch (const std::runtime_error&) {
            thrown = true;
        }
    }
    // The sender whose handler threw gets 0, the same value a failed send returns.
    EXPECT_EQ(sent.get(), 0);
}

} // namespace
} // namespace ipc_test
