/*
 * Checks the window registry as any process sees it: lookup by class and caption, listing of
 * top-level and child windows, attributes read from another process, cleanup when an owner dies or
 * quits, handle allocation, and the handling of damaged or forged entries. Entries are files in
 * WindowsDir named after the handle with a .win suffix. Tests write such files directly to feed
 * the registry bad data, and they write a file named handles there to steer the next handle
 * CreateWindow gives. Peers serve windows in other processes, and local windows use Ignore as
 * their handler.
 */
#include "platform/ipc/ProcessWatch.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/ipc/WindowRegistry.h"
#include "platform/process/Process.h"
#include "tests/common/TestSandbox.h"
#include "tests/platform/ipc/PeerProcess.h"
#include "tests/platform/ipc/PeerProtocol.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ipc = platform::ipc;
using ipc::HWND;

namespace ipc_test {
namespace {

// Handler for local windows whose messages no test inspects; it answers 0 to everything.
std::int32_t Ignore(HWND, std::uint32_t, std::uint32_t, std::int32_t) {
    return 0;
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> found;
    // The callback returns true each time so enumeration visits every window.
    ipc::EnumWindows([&](HWND hwnd) {
        found.push_back(hwnd);
        return true;
    });
    return found;
}

std::vector<HWND> ChildrenOf(HWND parent) {
    std::vector<HWND> found;
    ipc::EnumChildWindows(parent, [&](HWND hwnd) {
        found.push_back(hwnd);
        return true;
    });
    return found;
}

bool Contains(const std::vector<HWND>& list, HWND hwnd) {
    return std::find(list.begin(), list.end(), hwnd) != list.end();
}

class WindowQueries : public ::testing::Test {
protected:
    testing_support::TestSandbox sandbox;
};

// A peer with the agent's window and a child window.
class WindowQueriesWithPeer : public WindowQueries {
protected:
    // The same peer setup as the send tests, plus one child window, so parent and child queries
    // can be checked across processes.
    ServingPeer peer{"TfrmMain", "VigilorTray", "TChildForm", "Kid"};
};

struct FindCase {
    // nullopt leaves the class out of the query, so any class matches.
    std::optional<std::string> className;
    // nullopt leaves the caption out of the query, so any caption matches.
    std::optional<std::string> caption;
    // Whether the query should return the peer's top-level window or 0.
    bool findsAgent;
};

// The class and caption asked for; "any" where the query leaves one out.
void PrintTo(const FindCase& c, std::ostream* os) {
    *os << "class " << c.className.value_or("any") << ", caption '" << c.caption.value_or("any")
        << "'";
}

class FindWindowCases : public WindowQueriesWithPeer,
                        public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindWindowCases, MatchesTopLevelWindowsByClassAndCaption) {
    const FindCase& c = GetParam();
    EXPECT_EQ(ipc::FindWindow(c.className, c.caption), c.findsAgent ? peer.window : 0u);
}

// A trailing space in the caption or a shortened class finds nothing, so whole strings are
// compared, with letter case ignored. The child's class or caption finds nothing either.
INSTANTIATE_TEST_SUITE_P(
    Names, FindWindowCases,
    ::testing::Values(FindCase{"TfrmMain", "VigilorTray", true},
                      FindCase{"tfrmmain", "VIGILORTRAY", true}, // case-insensitive, as on Windows
                      FindCase{std::nullopt, "VigilorTray", true},
                      FindCase{"TfrmMain", std::nullopt, true},
                      FindCase{"TfrmMain", "VigilorTray ", false},
                      FindCase{"TfrmMai", "VigilorTray", false},
                      FindCase{"TChildForm", std::nullopt, false}, // children are not top-level
                      FindCase{std::nullopt, "Kid", false}));

TEST_F(WindowQueriesWithPeer, AnotherProcessSeesClassCaptionOwnerAndParent) {
    EXPECT_EQ(ipc::GetClassName(peer.window), "TfrmMain");
    EXPECT_EQ(ipc::GetWindowText(peer.window), "VigilorTray");
    EXPECT_EQ(ipc::GetWindowProcessId(peer.window), peer.Pid());
    EXPECT_EQ(ipc::GetWindowText(peer.child), "Kid");
    EXPECT_EQ(ipc::GetClassName(peer.child), "TChildForm");
    EXPECT_TRUE(ipc::IsWindow(peer.child));
    EXPECT_EQ(ChildrenOf(peer.window), std::vector<HWND>{peer.child});
    auto top = TopLevelWindows();
    EXPECT_TRUE(Contains(top, peer.window));
    EXPECT_FALSE(Contains(top, peer.child));
}

TEST_F(WindowQueriesWithPeer, CaptionChangedByItsOwnerIsSeenEverywhere) {
    // The owner renames its own window to "Renamed 3". The old caption then stops matching any
    // lookup.
    EXPECT_EQ(ipc::SendMessage(peer.window, kSetText, 3, 0), 1);
    EXPECT_EQ(ipc::GetWindowText(peer.window), "Renamed 3");
    EXPECT_EQ(ipc::FindWindow("TfrmMain", "Renamed 3"), peer.window);
    EXPECT_EQ(ipc::FindWindow("TfrmMain", "VigilorTray"), 0u);
}

TEST_F(WindowQueriesWithPeer, AnotherProcessesWindowCannotBeRenamedOrDestroyed) {
    // Both calls come from a process that does not own the window, and the check that follows
    // shows the caption is unchanged.
    EXPECT_FALSE(ipc::SetWindowText(peer.window, "Hijacked"));
    EXPECT_FALSE(ipc::DestroyWindow(peer.window));
    EXPECT_EQ(ipc::GetWindowText(peer.window), "VigilorTray");
}

TEST_F(WindowQueriesWithPeer, DestroyedChildOfALiveProcessIsGoneAndRefusesMessages) {
    // The child answers before it is destroyed, so the later failures come from the destruction,
    // and the final echo shows the parent still serves.
    ASSERT_EQ(ipc::SendMessage(peer.child, kEcho, 1, 2), 3);
    EXPECT_EQ(ipc::SendMessage(peer.window, kDestroyChild, 0, 0), 1);
    EXPECT_FALSE(ipc::IsWindow(peer.child));
    EXPECT_EQ(ipc::GetWindowText(peer.child), "");
    EXPECT_FALSE(ipc::PostMessage(peer.child, kEcho, 1, 2));
    EXPECT_EQ(ipc::SendMessage(peer.child, kEcho, 1, 2), 0);
    EXPECT_TRUE(ChildrenOf(peer.window).empty());
    EXPECT_EQ(ipc::SendMessage(peer.window, kEcho, 1, 2), 3);
}

TEST_F(WindowQueriesWithPeer, KilledProcessesWindowsVanishAndTheirEntriesAreRemoved) {
    // The entry file's path is the handle followed by .win, concatenated directly onto WindowsDir.
    std::string entry = ipc::registry::WindowsDir() + std::to_string(peer.window) + ".win";
    ASSERT_TRUE(std::filesystem::exists(entry));
    peer.Kill(SIGKILL);
    peer.Wait();
    EXPECT_EQ(ipc::FindWindow("TfrmMain", "VigilorTray"), 0u);
    EXPECT_FALSE(ipc::IsWindow(peer.window));
    EXPECT_FALSE(ipc::IsWindow(peer.child));
    EXPECT_EQ(ipc::GetWindowText(peer.window), "");
    EXPECT_EQ(ipc::GetWindowProcessId(peer.window), 0);
    EXPECT_FALSE(Contains(TopLevelWindows(), peer.window));
    // The entry file is checked only after the queries above have run against the dead process.
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(WindowQueriesWithPeer, ProcessThatEndsNormallyTakesItsEntriesAndSocketAlong) {
    // The entry is taken before the quit so its socket path is still known once the entry is gone.
    auto entry = ipc::registry::LiveEntry(peer.window);
    ASSERT_TRUE(entry);
    std::string dir = ipc::registry::WindowsDir();
    ASSERT_EQ(ipc::SendMessage(peer.window, kQuit, 0, 0), 1);
    ASSERT_EQ(peer.Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + std::to_string(peer.window) + ".win"));
    EXPECT_FALSE(std::filesystem::exists(dir + std::to_string(peer.child) + ".win"));
    EXPECT_FALSE(std::filesystem::exists(entry->socketPath));
}

TEST_F(WindowQueriesWithPeer, UnreapedDeadProcessCountsAsGone) {
    peer.Kill(SIGKILL);
    siginfo_t info{};
    // Waits until the peer is a zombie without reaping it.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(peer.Pid()), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(ipc::FindWindow("TfrmMain", std::nullopt), 0u);
    EXPECT_FALSE(ipc::IsWindow(peer.window));
}

TEST_F(WindowQueries, OwnWindowTreeIsEnumeratedAndDestroyedWithItsChildren) {
    HWND top = ipc::CreateWindow("TTop", "Top", 0, Ignore);
    HWND middle = ipc::CreateWindow("TMiddle", "Middle", top, Ignore);
    HWND leaf = ipc::CreateWindow("TLeaf", "Leaf", middle, Ignore);
    HWND other = ipc::CreateWindow("TOther", "Other", 0, Ignore);
    ASSERT_TRUE(top && middle && leaf && other);
    // The grandchild leaf is listed too, after middle, so child enumeration descends the whole
    // tree.
    EXPECT_EQ(ChildrenOf(top), (std::vector<HWND>{middle, leaf}));
    EXPECT_EQ(TopLevelWindows(), (std::vector<HWND>{top, other}));
    EXPECT_TRUE(ipc::DestroyWindow(top));
    EXPECT_FALSE(ipc::IsWindow(top));
    EXPECT_FALSE(ipc::IsWindow(middle));
    EXPECT_FALSE(ipc::IsWindow(leaf));
    EXPECT_TRUE(ipc::IsWindow(other));
    // A window that is already destroyed cannot be destroyed again.
    EXPECT_FALSE(ipc::DestroyWindow(top));
}

TEST_F(WindowQueries, EnumerationStopsWhenTheCallbackSaysSo) {
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(ipc::CreateWindow("TMany", "Many", 0, Ignore), 0u);
    int calls = 0;
    // ++calls < 2 is true on the first call and false on the second, so enumeration stops after 2
    // of the 3 windows.
    ipc::EnumWindows([&](HWND) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
}

TEST_F(WindowQueries, HandlesAreNeverReusedAcrossProcesses) {
    std::set<HWND> seen;
    for (int i = 0; i < 3; ++i) {
        HWND own = ipc::CreateWindow("TOwn", "Own", 0, Ignore);
        // insert fails on a repeated handle. Local windows and peer windows each draw from the
        // same sequence, rounds alternating between them.
        ASSERT_TRUE(seen.insert(own).second);
        ASSERT_TRUE(ipc::DestroyWindow(own));
        ServingPeer peer("TPeer", "Peer");
        ASSERT_TRUE(seen.insert(peer.window).second);
    }
    HWND last = ipc::CreateWindow("TOwn", "Own", 0, Ignore);
    // The handle after all three rounds is higher than every handle seen, so handles keep rising
    // across processes.
    EXPECT_GT(last, *seen.rbegin());
}

TEST_F(WindowQueries, HandleCounterAtItsTopStartsAgainPastLiveHandles) {
    HWND first = ipc::CreateWindow("TOwn", "Own", 0, Ignore);
    ASSERT_EQ(first, 1u);
    // Sets the counter to 4294967295, the largest 32-bit value. The next handle wraps past it,
    // skips 1 because that window is still live, and comes out as 2.
    std::ofstream(ipc::registry::WindowsDir() + "handles", std::ios::trunc) << "4294967295";
    HWND next = ipc::CreateWindow("TOwn", "Own", 0, Ignore);
    EXPECT_EQ(next, 2u);
    EXPECT_TRUE(ipc::IsWindow(first));
}

TEST_F(WindowQueries, CaptionsKeepLineBreaksBackslashesAndPolishLetters) {
    // Newline, carriage return, plain backslashes, a backslash followed by n, and non-ASCII UTF-8
    // letters must all survive storage unchanged.
    const std::string caption = "Błąd\nzażółć\\gęślą\r\\n jaźń";
    HWND own = ipc::CreateWindow("TText", caption, 0, Ignore);
    EXPECT_EQ(ipc::GetWindowText(own), caption);
    ServingPeer peer("TText", caption);
    EXPECT_EQ(ipc::GetWindowText(peer.window), caption);
    // Both windows match the caption, and the lookup gives the local one.
    EXPECT_EQ(ipc::FindWindow(std::nullopt, caption), own);
}

TEST_F(WindowQueries, ForeignAndBrokenEntriesAreIgnored) {
    std::string dir = ipc::registry::WindowsDir();
    // Two broken entries: one with no recognisable header, and one whose only field is a handle
    // line.
    std::ofstream(dir + "900.win") << "not a window\n";
    std::ofstream(dir + "901.win") << "vigilor-window 1\nhandle=901\n";
    // A well-formed entry of a process that no longer exists.
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    ipc::registry::WindowEntry dead;
    dead.handle = 902;
    dead.pid = gone;
    dead.className = "TfrmMain";
    dead.caption = "VigilorTray";
    dead.socketPath = dir + std::to_string(gone) + ".0.sock";
    // A well-formed entry whose pid has already exited and been reaped.
    ASSERT_TRUE(ipc::registry::WriteEntry(dead));

    EXPECT_EQ(ipc::FindWindow("TfrmMain", std::nullopt), 0u);
    EXPECT_TRUE(TopLevelWindows().empty());
    // After the queries above, the dead process's entry file no longer exists.
    EXPECT_FALSE(std::filesystem::exists(dir + "902.win"));
    EXPECT_EQ(ipc::SendMessage(902, kEcho, 1, 1), 0);
}

TEST_F(WindowQueries, EntryNamingAnotherProcessesSocketGetsNoMessageThrough) {
    ServingPeer peer("TPeer", "Peer");
    auto real = ipc::registry::LiveEntry(peer.window);
    ASSERT_TRUE(real);
    // The real process and socket, a handle that process never registered.
    auto forged = *real;
    // First forgery: the peer's real pid, start time and socket, under a handle the peer never
    // registered. The receiver does not answer it.
    forged.handle = peer.window + 1000;
    ASSERT_TRUE(ipc::registry::WriteEntry(forged));
    EXPECT_EQ(ipc::SendMessage(forged.handle, kEcho, 1, 1), 0);
    // The peer's socket claimed by an entry of another process.
    forged.handle = peer.window + 1001;
    // Second forgery: this process's pid and start time, so the entry looks live, but it points at
    // the peer's socket.
    forged.pid = ::getpid();
    forged.startTime = ipc::process_watch::StartTime(::getpid());
    ASSERT_TRUE(ipc::registry::WriteEntry(forged));
    EXPECT_EQ(ipc::SendMessage(forged.handle, kEcho, 1, 1), 0);
    EXPECT_FALSE(ipc::PostMessage(forged.handle, kRecord, 1, 0));
    // Only the genuine window got anything: its answer is the first line.
    EXPECT_EQ(ipc::SendMessage(peer.window, kRecord, 7, 0), 1);
    EXPECT_EQ(peer.ReadLine(), "record 7");
}

TEST_F(WindowQueries, ProcessIsIdleForInputOnceItHasAWindow) {
    // True only while the pid has at least one window registered, and false again once its only
    // window is destroyed.
    EXPECT_FALSE(ipc::HasRegisteredWindow(::getpid()));
    HWND own = ipc::CreateWindow("TIdle", "Idle", 0, Ignore);
    EXPECT_TRUE(ipc::HasRegisteredWindow(::getpid()));
    ipc::DestroyWindow(own);
    EXPECT_FALSE(ipc::HasRegisteredWindow(::getpid()));
}

TEST_F(WindowQueries, StartProgramWaitsUntilTheStartedProgramHasItsWindow) {
    // Installs the registry check that StartProgram uses for its wait on the started process.
    ipc::InstallInputIdleProbe();
    auto started = std::chrono::steady_clock::now();
    auto pid = platform::StartProgram(PeerProgram(), {"serve", "TStarted", "Started"}, {}, true);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(pid);
    EXPECT_NE(ipc::FindWindow("TStarted", "Started"), 0u);
    // Without the window test the process layer waits its full 5 s default.
    EXPECT_LT(waited, std::chrono::seconds(4));
    ::kill(*pid, SIGKILL);
    // The peer is killed and then reaped here, since no fixture owns this process.
    platform::WaitForProgram(*pid, -1);
}

} // namespace
} // namespace ipc_test
