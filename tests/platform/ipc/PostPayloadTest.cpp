// Posted messages that carry bytes: what the handler reads, in which order,
// from whom, and what the receiver refuses.
#include "platform/ipc/MessageFrame.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/ipc/WindowRegistry.h"
#include "tests/common/AsNobody.h"
#include "tests/common/TestSandbox.h"
#include "tests/platform/ipc/PeerProcess.h"
#include "tests/platform/ipc/PeerProtocol.h"
#include "tests/platform/ipc/RawConnection.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ipc = platform::ipc;
using ipc::HWND;

namespace ipc_test {
namespace {

// Builds by hand the bytes one payload post puts on a connection: a PostBytes MessageFrame for
// kRecordPayload with wParam 9 and `declared` in its length field, followed by `bytes`. The
// declared length and the bytes sent are independent, so callers can make them disagree.
std::string PayloadFrame(HWND window, std::uint32_t declared, const std::string& bytes) {
    const ipc::MessageFrame frame{
        ipc::FrameKind::PostBytes, declared, window, kRecordPayload, 9, 0};
    // The frame goes out as raw memory, so the test and the receiver must agree on MessageFrame's
    // layout within one build.
    return std::string(reinterpret_cast<const char*>(&frame), sizeof frame) + bytes;
}

// Members are built in declaration order and destroyed in reverse. The sandbox therefore exists
// before the peer starts, and the peer is killed and reaped before the sandbox goes.
class PostPayloadTest : public ::testing::Test {
protected:
    testing_support::TestSandbox sandbox;
    ServingPeer peer{"TfrmMain", "VigilorTray"};
};

// Three payloads: text with a space inside, which comes back whole after the uid; an empty one,
// whose line ends with the separating space; and one of exactly kMaxPostPayload bytes, the largest
// accepted (one more byte is refused below).
TEST_F(PostPayloadTest, TheHandlerReadsThePayloadAndTheSender) {
    const std::string uid = std::to_string(::geteuid());
    ASSERT_TRUE(ipc::PostMessage(peer.window, kRecordPayload, 1, 0, "http://a.pl/ P"));
    ASSERT_TRUE(ipc::PostMessage(peer.window, kRecordPayload, 2, 0, std::string()));
    ASSERT_TRUE(ipc::PostMessage(peer.window, kRecordPayload, 3, 0,
                                 std::string(ipc::kMaxPostPayload, 'x')));
    EXPECT_EQ(peer.ReadLine(), "payload 1 " + uid + " http://a.pl/ P");
    EXPECT_EQ(peer.ReadLine(), "payload 2 " + uid + " ");
    EXPECT_EQ(peer.ReadLine(), "payload 3 " + uid + " " + std::string(ipc::kMaxPostPayload, 'x'));
}

TEST_F(PostPayloadTest, PostsWithAndWithoutPayloadRunInTheOrderPosted) {
    // All 200 posts go out before any line is read. Odd i carry a payload and even i do not, so
    // i=3 must print "payload 3 <uid> 3" and i=4 "record 4".
    for (std::uint32_t i = 1; i <= 200; ++i) {
        bool posted = i % 2 ? ipc::PostMessage(peer.window, kRecordPayload, i, 0, std::to_string(i))
                            : ipc::PostMessage(peer.window, kRecord, i, 0);
        ASSERT_TRUE(posted) << i;
    }
    const std::string uid = std::to_string(::geteuid());
    for (std::uint32_t i = 1; i <= 200; ++i) {
        std::string n = std::to_string(i);
        ASSERT_EQ(peer.ReadLine(), i % 2 ? "payload " + n + " " + uid + " " + n : "record " + n);
    }
}

TEST_F(PostPayloadTest, AnUnprivilegedSendersPayloadCarriesItsUid) {
    HWND target = peer.window;
    // The child drops to the unprivileged user and then posts. It uses _exit so it never returns
    // into the test body or the fixture destructors, which belong to the parent; the exit code
    // reports failure of either step.
    pid_t child = ::fork();
    if (child == 0) {
        bool nobody = testing_support::BecomeNobody();
        ::_exit(nobody && ipc::PostMessage(target, kRecordPayload, 4, 0, "od dziecka") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(peer.ReadLine(), "payload 4 65534 od dziecka");
}

TEST_F(PostPayloadTest, AnOversizePayloadIsNotPosted) {
    // Neither refused post may reach the handler. The synchronous send returning 1 proves the peer
    // is serving, and its line coming first proves nothing was dispatched earlier.
    EXPECT_FALSE(ipc::PostMessage(peer.window, kRecordPayload, 1, 0,
                                  std::string(ipc::kMaxPostPayload + 1, 'x')));
    EXPECT_FALSE(ipc::PostMessage(0, kRecordPayload, 1, 0, "x"));
    ASSERT_EQ(ipc::SendMessage(peer.window, kRecord, 2, 0), 1);
    EXPECT_EQ(peer.ReadLine(), "record 2") << "nothing was dispatched before";
}

TEST_F(PostPayloadTest, AGoneReceiverFailsThePost) {
    // Reading the line confirms the first post was handled. The second post then goes over the
    // kept connection to a receiver that has been killed and reaped, and must report failure.
    ASSERT_TRUE(ipc::PostMessage(peer.window, kRecordPayload, 1, 0, "raz"));
    ASSERT_FALSE(peer.ReadLine().empty()); // the connection is kept now
    peer.Kill(SIGKILL);
    peer.Wait();
    EXPECT_FALSE(ipc::PostMessage(peer.window, kRecordPayload, 2, 0, "dwa"));
}

// Frames no PostMessage writes: the receiver never reads past what the
// connection holds nor beyond the bound, drops the frame with its
// connection and serves the others.
struct BadFrameCase {
    // Used only as the instance name of each parameterized test.
    const char* name;
    // Length written into the frame header.
    std::uint32_t declared;
    // Number of payload bytes actually written after the header.
    std::size_t written;
};

void PrintTo(const BadFrameCase& c, std::ostream* os) {
    *os << c.name;
}

class BadPayloadFrames : public PostPayloadTest,
                         public ::testing::WithParamInterface<BadFrameCase> {};

TEST_P(BadPayloadFrames, AreDroppedWithTheirConnection) {
    const BadFrameCase& c = GetParam();
    // Raw connection, one bad frame, then close. If the frame had been dispatched, the first line
    // read would be a payload line and not "record 3". The later post shows that other connections
    // are still served.
    int fd = ConnectTo(peer.window);
    ASSERT_GE(fd, 0);
    std::string frame = PayloadFrame(peer.window, c.declared, std::string(c.written, 'y'));
    ASSERT_EQ(::write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    ::close(fd);
    ASSERT_EQ(ipc::SendMessage(peer.window, kRecord, 3, 0), 1);
    EXPECT_EQ(peer.ReadLine(), "record 3");
    ASSERT_TRUE(ipc::PostMessage(peer.window, kRecordPayload, 5, 0, "dalej"));
    EXPECT_EQ(peer.ReadLine(), "payload 5 " + std::to_string(::geteuid()) + " dalej");
}

// CutShort declares 100 bytes and closes after 50. OverTheBound sends one byte more than
// kMaxPostPayload, both declared and written. HugeDeclared declares 0xFFFFFFFF but sends only 2000
// bytes. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Frames, BadPayloadFrames,
                         ::testing::Values(BadFrameCase{"CutShort", 100, 50},
                                           BadFrameCase{"OverTheBound", ipc::kMaxPostPayload + 1,
                                                        ipc::kMaxPostPayload + 1},
                                           BadFrameCase{"HugeDeclared", 0xFFFFFFFFu, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Batched posts reach the handler in the order made, with their payload
// and sender, and before whatever the thread sends or posts after them;
// with nothing after them, the receiver's timer reads them.
enum class After { Nothing, Send, Post };

void PrintTo(After after, std::ostream* os) {
    *os << (after == After::Send ? "Send" : after == After::Post ? "Post" : "Nothing");
}

class BatchedPosts : public PostPayloadTest, public ::testing::WithParamInterface<After> {};

TEST_P(BatchedPosts, RunInTheOrderMadeBeforeWhatFollows) {
    // Each post's payload is its own number i, so the lines check order and content together.
    constexpr std::uint32_t kPosts = 100; // within what a connection holds unread
    for (std::uint32_t i = 1; i <= kPosts; ++i)
        ASSERT_TRUE(ipc::PostBatchedMessage(peer.window, kRecordPayload, i, 0, std::to_string(i)))
            << i;
    // Nothing sends or posts after the batch in the Nothing case, so only the receiver's own timer
    // can get its lines out.
    if (GetParam() == After::Send) {
        ASSERT_EQ(ipc::SendMessage(peer.window, kRecord, 0, 0), 1);
    } else if (GetParam() == After::Post) {
        ASSERT_TRUE(ipc::PostMessage(peer.window, kRecord, 0, 0));
    }
    const std::string uid = std::to_string(::geteuid());
    for (std::uint32_t i = 1; i <= kPosts; ++i) {
        std::string n = std::to_string(i);
        ASSERT_EQ(peer.ReadLine(), "payload " + n + " " + uid + " " + n);
    }
    // The trailing "record 0" must come after all 100 payload lines.
    if (GetParam() != After::Nothing) {
        EXPECT_EQ(peer.ReadLine(), "record 0");
    }
}

INSTANTIATE_TEST_SUITE_P(Followed, BatchedPosts,
                         ::testing::Values(After::Nothing, After::Send, After::Post),
                         [](const auto& info) {
                             // Reuses PrintTo so the instances are named Nothing, Send and Post.
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// After a spell with nothing to read the receiver waits for the batched
// connection again: the next post is read as it comes. The spell is time
// itself, longer than the timer's period.
TEST_F(PostPayloadTest, ABatchedPostAfterAQuietSpellIsRead) {
    const std::string uid = std::to_string(::geteuid());
    for (std::uint32_t i = 1; i <= 3; ++i) {
        // Each round reads its line before sleeping, so every post after the first arrives after
        // at least three batch periods with nothing to read.
        ASSERT_TRUE(ipc::PostBatchedMessage(peer.window, kRecordPayload, i, 0, "cisza"));
        EXPECT_EQ(peer.ReadLine(), "payload " + std::to_string(i) + " " + uid + " cisza");
        std::this_thread::sleep_for(3 * ipc::kBatchDelay);
    }
}

// A post to this process's own window: the payload is there during the
// dispatch only.
TEST(OwnWindowPayload, IsReadableDuringItsDispatchOnly) {
    // No peer and no fixture here: the window belongs to this process, and only ProcessMessages
    // dispatches its posts.
    testing_support::TestSandbox sandbox;
    std::vector<std::string> seen;
    HWND own =
        ipc::CreateWindow("TOwn", "Own", 0, [&](HWND, std::uint32_t, std::uint32_t, std::int32_t) {
            seen.emplace_back(ipc::CurrentPayload());
            return 0;
        });
    ASSERT_NE(own, 0u);
    ASSERT_TRUE(ipc::PostMessage(own, 1, 0, 0, "pierwszy"));
    ASSERT_TRUE(ipc::PostMessage(own, 1, 0, 0));
    // Nothing is being dispatched yet, so no payload is current even though one is queued.
    EXPECT_TRUE(ipc::CurrentPayload().empty());
    EXPECT_TRUE(ipc::ProcessMessages());
    // The second, payload-less post sees an empty payload, so the first post's bytes do not carry
    // over to the next dispatch.
    EXPECT_EQ(seen, (std::vector<std::string>{"pierwszy", ""}));
    EXPECT_TRUE(ipc::CurrentPayload().empty());
}

} // namespace
} // namespace ipc_test
