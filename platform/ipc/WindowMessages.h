#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Windows and window messages between the processes of one desktop session.
//
// A window is an entry in SessionRuntimeDir()/windows/ (handle, class, caption,
// parent, owning process) plus the owning process's message socket. Messages
// for a process's windows are served on its message thread, one at a time:
// the thread that registered the first window or first asked for MessageFd
// (in practice the main thread, which then runs ProcessMessages,
// RunMessageLoop or a MessagePump). SendMessage blocks until the receiver's
// handler has returned (no time-out); while the message thread itself waits
// in SendMessage, messages sent to its own windows are still dispatched, so
// two processes can send to each other without deadlock. PostMessage only
// queues; a post may carry a few bytes of payload. The posts a thread makes
// to one process are dispatched in the order made; a sent message may be
// dispatched before posts that arrived ahead of it.
namespace platform::ipc {

// 0 = no window. Unique within the session and never reused while the
// session's runtime folder lives.
using HWND = std::uint32_t;

// Who sent the message being dispatched (from the socket's peer credentials).
struct MessageSender {
    uid_t uid;
    pid_t pid;
};

using WindowProc = std::function<std::int32_t(HWND hwnd, std::uint32_t msg, std::uint32_t wParam,
                                              std::int32_t lParam)>;

// Registers a window of this process. parent 0 = a top-level window. Returns
// 0 when the window cannot be registered.
HWND CreateWindow(const std::string& className, const std::string& caption, HWND parent,
                  WindowProc proc);
// Unregisters a window of this process and its child windows. False for a
// window that is not this process's.
bool DestroyWindow(HWND hwnd);
// Only for windows of this process.
bool SetWindowText(HWND hwnd, const std::string& caption);

// Queries work for any live window of the session; a dead window gives the
// empty value.
std::string GetWindowText(HWND hwnd);
std::string GetClassName(HWND hwnd);
bool IsWindow(HWND hwnd);
pid_t GetWindowProcessId(HWND hwnd);

// First live top-level window (lowest handle) whose class and caption match;
// nullopt matches anything. Names compare case-insensitively (ASCII), as on
// Windows. 0 when none.
HWND FindWindow(const std::optional<std::string>& className,
                const std::optional<std::string>& caption);

// Callback returns false to stop. Live windows only, in handle order.
using WindowEnumProc = std::function<bool(HWND)>;
void EnumWindows(const WindowEnumProc& callback); // top-level windows
// Direct and deeper children; parent 0 = EnumWindows.
void EnumChildWindows(HWND parent, const WindowEnumProc& callback);

// Blocks until the window's handler has returned and gives its result; 0 when
// the window is dead, its process is gone or dies meanwhile.
std::int32_t SendMessage(HWND hwnd, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam);
// Queues the message for the window's process and returns at once; false
// when the window is dead.
bool PostMessage(HWND hwnd, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam);
// The largest payload a posted message carries.
inline constexpr std::size_t kMaxPostPayload = 1024;
// PostMessage with a payload, which the handler reads with CurrentPayload.
// Never waits for the receiver: false when the window's process is gone, the
// payload is larger than kMaxPostPayload, or the receiver's socket is full
// (it has not read for a long time). A window destroyed while its process
// lives drops the post, as it drops a send. The receiver drops a payload
// that is larger or cut short, and the connection with it.
bool PostMessage(HWND hwnd, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam,
                 std::string_view payload);
// The longest a batched post waits in the receiver's socket.
inline constexpr std::chrono::milliseconds kBatchDelay{50};
// PostMessage with a payload that need not wake the receiver: it travels on
// a connection of its own, which the receiver reads at once after a quiet
// spell and then every kBatchDelay while posts keep coming, so a stream of
// posts costs it a wake-up per batch, not per post. A thread's batched posts
// are dispatched in the order made, and each before any message the
// receiver reads after it was made: what a thread sends or posts after a
// batched post is dispatched after it. A message made before a batched post
// may be dispatched after it.
bool PostBatchedMessage(HWND hwnd, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam,
                        std::string_view payload);
// Sends the message to every live top-level window of the session (this
// process's included) and returns how many handled it.
int BroadcastMessage(std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam);

// Asks the window's program to bring that window to the front: posts
// WM_ACTIVATE (WA_ACTIVE), which the program's window glue answers by raising
// and activating it. False when the window is dead.
bool SetForegroundWindow(HWND hwnd);

// The sender of the message being dispatched on this thread; outside a
// dispatch, this process.
MessageSender CurrentSender();

// The payload of the posted message being dispatched on this thread; empty
// outside a dispatch and for messages without one. Valid until the handler
// returns. Unlike the sender, which the kernel reports, it is what any
// process of the session may have written: check it before use.
std::string_view CurrentPayload();

// Makes `sender` this thread's CurrentSender while it lives: the dispatch
// sets it, and so does code that hands a request on in-process, so what
// depends on the sender (the shared block of its scope) follows it.
class SenderScope {
public:
    explicit SenderScope(MessageSender sender);
    ~SenderScope();
    SenderScope(const SenderScope&) = delete;
    SenderScope& operator=(const SenderScope&) = delete;
};

// Dispatches what is pending for this process's windows and returns without
// waiting. Re-entrant: a handler may call it (a wait "with message
// processing"). Returns whether anything was dispatched. An exception that
// escapes a handler passes on to the caller after the sender got 0.
bool ProcessMessages();
// For programs without another event loop: waits and dispatches until
// PostQuitMessage. Returns the exit code given to PostQuitMessage.
int RunMessageLoop();
// Ends the innermost RunMessageLoop of the message thread; callable from any
// thread.
void PostQuitMessage(int exitCode = 0);
// Readable while messages are pending for this process; for integration in
// another event loop (poll it, then call ProcessMessages).
int MessageFd();

// Idle-for-input test of process start: true when the process has
// registered a window.
bool HasRegisteredWindow(pid_t pid);
// Makes platform::StartProgram use HasRegisteredWindow. Every call of this
// layer does it first; a program that starts others before using windows
// calls it itself.
void InstallInputIdleProbe();

} // namespace platform::ipc
