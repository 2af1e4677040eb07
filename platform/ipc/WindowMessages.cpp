/*
 * Implements the window calls over this process's MessageReceiver and the shared window registry.
 * Calls on this process's own windows go to the receiver: a send from the message thread is
 * dispatched directly, and a post is queued. Calls on other windows look up the registry entry and
 * go through SendFrame or PostFrame over that process's socket. Entries read earlier are used
 * again through KnownEntry and dropped with ForgetEntry when a connection fails or the target
 * reports no window. Searches and enumeration walk LiveEntries and consider only top-level windows
 * (parent 0) unless children are asked for.
 */
#include "platform/ipc/WindowMessages.h"

#include "platform/ipc/MessageConnection.h"
#include "platform/ipc/MessageNumbers.h"
#include "platform/ipc/MessageReceiver.h"
#include "platform/ipc/WindowRegistry.h"
#include "platform/process/Process.h"
#include "platform/sysroot/AsciiText.h"

#include <mutex>
#include <vector>

namespace platform::ipc {
namespace {

using detail::MessageReceiver;
using registry::WindowEntry;

// The probe is installed on the first use of this layer rather than at static
// initialisation, where the process layer's own initialisation could undo it.
MessageReceiver* OwnReceiver() {
    // Instance(false) only finds an existing receiver, so calls that merely look up or address
    // windows set none up.
    InstallInputIdleProbe();
    return MessageReceiver::Instance(false);
}

MessageReceiver* OwnReceiverCreated() {
    InstallInputIdleProbe();
    // Creates the receiver when it is missing; the thread that creates it becomes the message
    // thread, so the first of CreateWindow, RunMessageLoop, PostQuitMessage and MessageFd fixes
    // which thread that is.
    return MessageReceiver::Instance(true);
}

std::vector<WindowEntry> LiveWindows() {
    InstallInputIdleProbe();
    return registry::LiveEntries();
}

std::optional<WindowEntry> EntryOf(HWND hwnd) {
    if (hwnd == 0)
        return std::nullopt;
    // The receiver's local table is consulted first, so this process's own windows are found
    // without a registry read.
    if (MessageReceiver* receiver = OwnReceiver())
        if (auto entry = receiver->LocalEntry(hwnd))
            return entry;
    return registry::LiveEntry(hwnd);
}

bool Matches(const std::optional<std::string>& wanted, const std::string& actual) {
    // An absent criterion matches every window.
    return !wanted || SameTextAscii(*wanted, actual);
}

// Where to send: a handle's process and socket never change, so an entry
// already read is used again; a dead process then shows as a failed
// connection, and a destroyed window is refused by its process.
std::optional<WindowEntry> TargetOf(HWND hwnd) {
    if (auto known = registry::KnownEntry(hwnd))
        return known;
    return EntryOf(hwnd);
}

// The handler's result, or nullopt when no handler ran.
std::optional<std::int32_t> Deliver(HWND hwnd, std::uint32_t msg, std::uint32_t wParam,
                                    std::int32_t lParam) {
    MessageReceiver* receiver = OwnReceiver();
    // Only the message thread dispatches directly; any other thread of this process goes through
    // SendFrame like an outside sender.
    if (receiver && receiver->IsMessageThread() && receiver->LocalEntry(hwnd))
        return receiver->DispatchDirect(hwnd, msg, wParam, lParam);
    auto target = TargetOf(hwnd);
    if (!target)
        return std::nullopt;
    auto outcome = detail::SendFrame(*target, msg, wParam, lParam);
    // A failed connection or NoWindow makes the reused entry stale, so it is forgotten and the
    // next call reads the registry again.
    if (!outcome || outcome->status == ReplyStatus::NoWindow)
        registry::ForgetEntry(hwnd);
    // Every status other than Handled counts as no handler having run.
    if (!outcome || outcome->status != ReplyStatus::Handled)
        return std::nullopt;
    return outcome->result;
}

} // namespace

HWND CreateWindow(const std::string& className, const std::string& caption, HWND parent,
                  WindowProc proc) {
    MessageReceiver* receiver = OwnReceiverCreated();
    // Yields 0 when the receiver cannot be set up.
    return receiver ? receiver->Register(className, caption, parent, std::move(proc)) : 0;
}

bool DestroyWindow(HWND hwnd) {
    MessageReceiver* receiver = OwnReceiver();
    // Only windows registered by this process's receiver can be destroyed here.
    return receiver && receiver->Unregister(hwnd);
}

bool SetWindowText(HWND hwnd, const std::string& caption) {
    MessageReceiver* receiver = OwnReceiver();
    return receiver && receiver->SetCaption(hwnd, caption);
}

std::string GetWindowText(HWND hwnd) {
    auto entry = EntryOf(hwnd);
    return entry ? entry->caption : std::string();
}

std::string GetClassName(HWND hwnd) {
    auto entry = EntryOf(hwnd);
    return entry ? entry->className : std::string();
}

bool IsWindow(HWND hwnd) {
    return EntryOf(hwnd).has_value();
}

pid_t GetWindowProcessId(HWND hwnd) {
    auto entry = EntryOf(hwnd);
    return entry ? entry->pid : 0;
}

HWND FindWindow(const std::optional<std::string>& className,
                const std::optional<std::string>& caption) {
    // Returns the first top-level window, in LiveWindows order, that matches the criteria given;
    // child windows are never returned.
    for (const WindowEntry& entry : LiveWindows())
        if (entry.parent == 0 && Matches(className, entry.className) &&
            Matches(caption, entry.caption))
            return entry.handle;
    return 0;
}

void EnumWindows(const WindowEnumProc& callback) {
    for (const WindowEntry& entry : LiveWindows())
        if (entry.parent == 0 && !callback(entry.handle))
            return;
}

void EnumChildWindows(HWND parent, const WindowEnumProc& callback) {
    if (parent == 0) {
        EnumWindows(callback); // as on Windows
        return;
    }
    std::vector<WindowEntry> entries = LiveWindows();
    // The list grows while it is scanned, so grandchildren are collected once their parent is
    // reached: for A with child B and grandchild C, family becomes A, B, C, and the callback gets
    // B and then C.
    std::vector<HWND> family{parent};
    for (std::size_t i = 0; i < family.size(); ++i)
        for (const WindowEntry& entry : entries)
            if (entry.parent == family[i])
                family.push_back(entry.handle);
    for (std::size_t i = 1; i < family.size(); ++i)
        if (!callback(family[i]))
            return;
}

std::int32_t SendMessage(HWND hwnd, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam) {
    // A missing window or handler becomes 0, the same value as a handler returning 0.
    return Deliver(hwnd, msg, wParam, lParam).value_or(0);
}

bool PostMessage(HWND hwnd, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam) {
    MessageReceiver* receiver = OwnReceiver();
    // A post to an own window is queued locally from any thread; Enqueue fails when the queue is
    // full.
    if (receiver && receiver->LocalEntry(hwnd))
        return receiver->Enqueue(hwnd, msg, wParam, lParam, detail::ThisProcess());
    // No answer comes back to tell of a destroyed window: look at its entry.
    auto target = EntryOf(hwnd);
    return target && detail::PostFrame(*target, msg, wParam, lParam);
}

namespace {
bool PostWithPayload(HWND hwnd, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam,
                     std::string_view payload, detail::Lane lane) {
    // An oversized payload is refused before any lookup.
    if (payload.size() > kMaxPostPayload)
        return false;
    MessageReceiver* receiver = OwnReceiver();
    if (receiver && receiver->LocalEntry(hwnd))
        return receiver->Enqueue(hwnd, msg, wParam, lParam, detail::ThisProcess(),
                                 std::string(payload));
    // The entry read before is used again, as a send does: posts with a
    // payload come one per visit, and a gone process shows as a failed
    // connection.
    auto target = TargetOf(hwnd);
    if (target && detail::PostFrameWithPayload(*target, msg, wParam, lParam, payload, lane))
        return true;
    // Any failure forgets the entry, so the next post reads the registry again.
    registry::ForgetEntry(hwnd);
    return false;
}
} // namespace

bool PostMessage(HWND hwnd, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam,
                 std::string_view payload) {
    return PostWithPayload(hwnd, msg, wParam, lParam, payload, detail::Lane::Immediate);
}

bool PostBatchedMessage(HWND hwnd, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam,
                        std::string_view payload) {
    return PostWithPayload(hwnd, msg, wParam, lParam, payload, detail::Lane::Batched);
}

bool SetForegroundWindow(HWND hwnd) {
    // A post, so the caller does not wait for the window's handler.
    return PostMessage(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
}

int BroadcastMessage(std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam) {
    int handled = 0;
    for (const WindowEntry& entry : LiveWindows())
        if (entry.parent == 0 && Deliver(entry.handle, msg, wParam, lParam))
            ++handled;
    return handled;
}

// Not value_or: this process is asked of the kernel only outside a dispatch.
MessageSender CurrentSender() {
    std::optional<MessageSender> sender = detail::DispatchingSender();
    return sender ? *sender : detail::ThisProcess();
}

std::string_view CurrentPayload() {
    return detail::DispatchingPayload();
}

bool ProcessMessages() {
    MessageReceiver* receiver = OwnReceiver();
    // False without a receiver or off the message thread; timeout 0 means it never waits.
    return receiver && receiver->IsMessageThread() && receiver->ProcessMessages(0);
}

int RunMessageLoop() {
    MessageReceiver* receiver = OwnReceiverCreated();
    if (!receiver || !receiver->IsMessageThread())
        return -1;
    for (;;) {
        // The quit is checked before each wait, so a quit requested by a handler ends the loop
        // once that pass returns.
        if (auto exitCode = receiver->TakeQuit())
            return *exitCode;
        receiver->ProcessMessages(-1);
    }
}

void PostQuitMessage(int exitCode) {
    if (MessageReceiver* receiver = OwnReceiverCreated())
        receiver->RequestQuit(exitCode);
}

int MessageFd() {
    MessageReceiver* receiver = OwnReceiverCreated();
    return receiver ? receiver->MessageFd() : -1;
}

bool HasRegisteredWindow(pid_t pid) {
    // Uses registry::LiveEntries rather than LiveWindows, so when it runs as the probe it does not
    // go through InstallInputIdleProbe again.
    for (const WindowEntry& entry : registry::LiveEntries())
        if (entry.pid == pid)
            return true;
    return false;
}

void InstallInputIdleProbe() {
    static std::once_flag installed;
    // call_once ensures the probe is installed once per process, even when several threads make
    // their first call at the same time.
    std::call_once(installed, [] { platform::SetInputIdleProbe(HasRegisteredWindow); });
}

} // namespace platform::ipc
