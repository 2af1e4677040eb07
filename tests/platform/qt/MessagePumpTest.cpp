/*
 * Tests that, while a platform::qt::MessagePump exists, a window made with ipc::CreateWindow has
 * its handler run on the thread that runs the Qt event loop when a separate peer process sends or
 * posts to it. Each test creates the window, starts a PeerProcess or a thread that sends, then
 * runs the fixture's QEventLoop until a handler or the pump's exception callback quits it. The
 * peer prints the reply it received as a line such as "result 42", which the test reads back
 * afterwards. The fixture builds the TestSandbox, the pump and the loop in that order, and main
 * creates the QCoreApplication before any test runs.
 */
#include "platform/qt/MessagePump.h"

#include "platform/ipc/WindowMessages.h"
#include "tests/common/TestSandbox.h"
#include "tests/platform/ipc/PeerProcess.h"
#include "tests/platform/ipc/PeerProtocol.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>

namespace ipc = platform::ipc;
using ipc::HWND;
using ipc_test::PeerProcess;

namespace {

// Message numbers that let a handler tell the first request apart from the one it triggers.
constexpr std::uint32_t kFirst = 0x0500;
constexpr std::uint32_t kSecond = 0x0501;

// Starts a peer process told to "send" the message to the window, with the handle and the three
// fields passed as decimal text; the reply it gets is read back with ReadLine.
std::unique_ptr<PeerProcess> SendFromAnotherProcess(HWND hwnd, std::uint32_t msg,
                                                    std::uint32_t wParam, std::int32_t lParam) {
    return std::make_unique<PeerProcess>(
        std::vector<std::string>{"send", std::to_string(hwnd), std::to_string(msg),
                                 std::to_string(wParam), std::to_string(lParam)});
}

class MessagePumpTest : public ::testing::Test {
protected:
    testing_support::TestSandbox sandbox;
    platform::qt::MessagePump pump;
    QEventLoop loop;
};

TEST_F(MessagePumpTest, ServesAnotherProcessFromTheEventLoopThread) {
    std::thread::id handlerThread;
    // The reply is wParam times lParam, so sending 6 and 7 must make the peer report "result 42".
    HWND own =
        ipc::CreateWindow("TfrmMain", "VigilorTray", 0,
                          [&](HWND, std::uint32_t, std::uint32_t wParam, std::int32_t lParam) {
                              // Recorded so the test can check that the handler ran on the test's
                              // own thread, the one that calls loop.exec().
                              handlerThread = std::this_thread::get_id();
                              // exec returns only after this handler has finished, and ReadLine
                              // then waits for the peer's line, so quitting here does not cut the
                              // reply short.
                              loop.quit();
                              return static_cast<std::int32_t>(wParam) * lParam;
                          });
    auto sender = SendFromAnotherProcess(own, kFirst, 6, 7);
    loop.exec();
    EXPECT_EQ(sender->ReadLine(), "result 42");
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
}

// A handler that shows a modal dialog runs a nested event loop; messages
// from others keep being served meanwhile.
TEST_F(MessagePumpTest, ServesWhileAHandlerRunsAModalLoop) {
    std::unique_ptr<PeerProcess> second;
    QEventLoop modal;
    bool secondWhileModal = false;
    // own is assigned before any message arrives, and the handler captures it by reference, so the
    // nested send targets this same window.
    HWND own = 0;
    own = ipc::CreateWindow("TfrmMain", "VigilorTray", 0,
                            [&](HWND, std::uint32_t msg, std::uint32_t, std::int32_t) {
                                if (msg == kFirst) {
                                    // While the first send is still unanswered, a second peer
                                    // sends kSecond; the handler then blocks in a nested loop,
                                    // which has to serve that message for the test to finish.
                                    second = SendFromAnotherProcess(own, kSecond, 0, 0);
                                    modal.exec();
                                    loop.quit();
                                    return 1;
                                }
                                // Finding the modal loop still running proves the second message
                                // was dispatched from inside the nested loop, not after the first
                                // handler returned.
                                secondWhileModal = modal.isRunning();
                                // Ending the nested loop lets the first handler resume, quit the
                                // outer loop and answer 1.
                                modal.quit();
                                return 2;
                            });
    auto first = SendFromAnotherProcess(own, kFirst, 0, 0);
    loop.exec();
    EXPECT_TRUE(secondWhileModal);
    EXPECT_EQ(second->ReadLine(), "result 2");
    EXPECT_EQ(first->ReadLine(), "result 1");
}

TEST_F(MessagePumpTest, PostedMessagesArriveThroughTheEventLoop) {
    std::vector<std::uint32_t> seen;
    HWND own = ipc::CreateWindow("TOwn", "Own", 0,
                                 [&](HWND, std::uint32_t, std::uint32_t wParam, std::int32_t) {
                                     seen.push_back(wParam);
                                     if (seen.size() == 3)
                                         loop.quit();
                                     return 0;
                                 });
    // A separate thread posts wParam 1, 2 and 3 without waiting for replies; the handler quits the
    // loop after the third and the test expects them in posting order.
    std::thread poster([own] {
        for (std::uint32_t i = 1; i <= 3; ++i)
            ipc::PostMessage(own, kFirst, i, 0);
    });
    loop.exec();
    // Joined only after all three posts arrived, so the thread has finished posting.
    poster.join();
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(MessagePumpTest, HandlerExceptionGoesToTheExceptionHandlerAndTheSenderGetsZero) {
    std::string reported;
    // The pump hands a handler's exception to this callback as an exception_ptr; rethrowing it
    // recovers the message, and the callback quits the loop because the throwing handler never
    // reaches a quit of its own.
    pump.setExceptionHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported = e.what();
        }
        loop.quit();
    });
    HWND own = ipc::CreateWindow(
        "TOwn", "Own", 0, [](HWND, std::uint32_t, std::uint32_t, std::int32_t) -> std::int32_t {
            throw std::runtime_error("step failed");
        });
    auto sender = SendFromAnotherProcess(own, kFirst, 0, 0);
    loop.exec();
    EXPECT_EQ(reported, "step failed");
    // A handler that throws still answers the sender, with 0.
    EXPECT_EQ(sender->ReadLine(), "result 0");
}

} // namespace

int main(int argc, char** argv) {
    // Set before the application object exists, so Qt runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // One application object serves every test, so each fixture's event loop has one.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
