/*
 * Receives messages for this process's windows over a Unix socket in the windows folder and hands
 * them to the registered window procs. Accepted connections are read into per-connection buffers,
 * cut into fixed frames (plus payload for PostBytes) and handled: a Send runs its proc at once and
 * is answered on the same connection, posts go to posted_ (bounded) or, for batched connections,
 * to batchedPosts_. Two epoll sets split the work: the incoming set (listener and immediate
 * connections) is pumped while a send waits for its reply, and the message set, which adds the
 * pending eventfd and the batch timer, is pumped by ProcessMessages. The pending eventfd stays
 * readable while anything waits, so an outer loop waiting on the message set wakes. A single
 * instance exists per process and is replaced after a fork.
 */
#include "platform/ipc/MessageReceiver.h"

#include "platform/ipc/ForkGeneration.h"
#include "platform/ipc/ProcessWatch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace platform::ipc::detail {
namespace {

// Windows drops posts beyond this many; a flooding sender must not exhaust
// the receiver's memory.
constexpr std::size_t kMaxPosted = 10000;
// Fixed epoll ids for the listener, the pending eventfd and the batch timer; Pump tells them apart
// from connection ids by these values.
constexpr std::uint64_t kListenId = 0;
constexpr std::uint64_t kPendingId = 1;
constexpr std::uint64_t kBatchTimerId = 2;

// Per-thread stacks so a nested dispatch, such as a send served while an outer handler waits for a
// reply, restores the outer sender and payload on return; back() is the innermost.
thread_local std::vector<MessageSender> dispatchingSenders;
thread_local std::vector<std::string_view> dispatchingPayloads;

// Makes payload this thread's CurrentPayload while the handler runs; an
// empty one hides the payload of an outer dispatch.
struct PayloadScope {
    explicit PayloadScope(std::string_view payload) { dispatchingPayloads.push_back(payload); }
    ~PayloadScope() { dispatchingPayloads.pop_back(); }
    PayloadScope(const PayloadScope&) = delete;
    PayloadScope& operator=(const PayloadScope&) = delete;
};

// The bytes the first frame of buffer takes with its payload; 0 while it
// is not complete. An oversize payload is the same as garbage: nullopt.
std::optional<std::size_t> FirstFrameSize(const std::string& buffer) {
    // Fewer bytes than a header: 0 means wait for more.
    if (buffer.size() < sizeof(MessageFrame))
        return 0;
    MessageFrame frame;
    std::memcpy(&frame, buffer.data(), sizeof frame);
    if (frame.kind != FrameKind::PostBytes)
        return sizeof frame;
    // seq is the payload size for PostBytes; for seq 100 the frame takes 124 bytes, so a 110-byte
    // buffer gives 0 and a 124-byte one gives 124.
    if (frame.seq > kMaxPostPayload)
        return std::nullopt;
    std::size_t size = sizeof frame + frame.seq;
    return buffer.size() >= size ? size : 0;
}

// True when the first frame can be handled now, whole or garbage.
bool HasCompleteFrame(const std::string& buffer) {
    auto size = FirstFrameSize(buffer);
    return !size || *size != 0; // garbage counts: handling it drops the connection
}

// Eight lowercase hex digits that make the socket name more than the pid alone; when getrandom
// fails, pid XOR time is used.
std::string RandomTag() {
    std::uint32_t value = 0;
    if (::getrandom(&value, sizeof value, 0) != sizeof value)
        value =
            static_cast<std::uint32_t>(::getpid()) ^ static_cast<std::uint32_t>(::time(nullptr));
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Level-triggered read readiness, with id carried in data.u64 so Pump can route the event.
bool AddToEpoll(int epoll, int fd, std::uint64_t id) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = id;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

// The kernel's credentials of the connecting process; they become the sender of every message on
// that connection.
std::optional<MessageSender> PeerOf(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return std::nullopt;
    return MessageSender{cred.uid, cred.pid};
}

// Sets fd to -1 so later calls do nothing and fd >= 0 checks see it closed.
void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Never destroyed: other threads may still send while the program exits.
// Its windows are unregistered by an exit handler instead.
std::mutex instanceMutex;
// Guarded by instanceMutex; set only by Instance.
MessageReceiver* instance = nullptr;

} // namespace

// The sender of the innermost message being handled on this thread; nullopt outside every handler.
std::optional<MessageSender> DispatchingSender() {
    if (dispatchingSenders.empty())
        return std::nullopt;
    return dispatchingSenders.back();
}

// An empty view outside any handler and inside one whose message had no payload.
std::string_view DispatchingPayload() {
    return dispatchingPayloads.empty() ? std::string_view() : dispatchingPayloads.back();
}

// The sender given for DispatchDirect calls: this process's effective uid and pid.
MessageSender ThisProcess() {
    return MessageSender{::geteuid(), ::getpid()};
}

MessageReceiver* MessageReceiver::Instance(bool create) {
    std::lock_guard lock(instanceMutex);
    // The abandoned instance has its descriptors closed but is not deleted.
    if (instance && instance->generation_ != ForkGeneration()) {
        // Inherited through fork: the parent's windows are not this process's.
        instance->Abandon();
        instance = nullptr;
    }
    if (!instance && create) {
        std::unique_ptr<MessageReceiver> receiver(new MessageReceiver());
        if (!receiver->Open()) {
            // Closes whatever Open did create before the unique_ptr deletes the receiver.
            receiver->Abandon();
            return nullptr;
        }
        static std::once_flag exitHandler;
        // Registered once per process, however many instances are made after forks.
        std::call_once(exitHandler, [] { std::atexit(UnregisterAtExit); });
        instance = receiver.release();
    }
    return instance;
}

void MessageReceiver::UnregisterAtExit() {
    std::lock_guard lock(instanceMutex);
    // In a forked child the generation differs and nothing is done, so the child never removes the
    // parent's entries or socket file.
    if (!instance || instance->generation_ != ForkGeneration())
        return;
    std::lock_guard windowsLock(instance->mutex_);
    for (const auto& [hwnd, window] : instance->windows_)
        registry::RemoveEntry(hwnd);
    instance->windows_.clear();
    ::unlink(instance->socketPath_.c_str());
}

// The thread that calls Open becomes the message thread. The socket path is WindowsDir + pid + "."
// + tag + ".sock" and must leave room for its terminating null in sun_path.
bool MessageReceiver::Open() {
    generation_ = ForkGeneration();
    pid_ = ::getpid();
    messageThread_ = std::this_thread::get_id();
    socketPath_ = registry::WindowsDir() + std::to_string(pid_) + "." + RandomTag() + ".sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath_.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "vigilor: message socket path too long: %s\n", socketPath_.c_str());
        return false;
    }
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    incomingEpoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    messageEpoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    pendingEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    batchTimer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    // On failure here, any descriptor already made stays open until Instance calls Abandon.
    if (listenFd_ < 0 || incomingEpoll_ < 0 || messageEpoll_ < 0 || pendingEvent_ < 0 ||
        batchTimer_ < 0)
        return false;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return false;
    // Every user of the session may send; the umask must not narrow that.
    bool ready = ::chmod(socketPath_.c_str(), 0666) == 0 && ::listen(listenFd_, SOMAXCONN) == 0 &&
                 AddToEpoll(incomingEpoll_, listenFd_, kListenId) &&
                 AddToEpoll(messageEpoll_, listenFd_, kListenId) &&
                 AddToEpoll(messageEpoll_, pendingEvent_, kPendingId) &&
                 AddToEpoll(messageEpoll_, batchTimer_, kBatchTimerId);
    // The socket file was bound, so it is removed when the rest of the setup fails.
    if (!ready)
        ::unlink(socketPath_.c_str());
    return ready;
}

void MessageReceiver::Abandon() {
    for (auto& [id, conn] : connections_)
        CloseFd(conn->fd);
    CloseFd(listenFd_);
    CloseFd(incomingEpoll_);
    CloseFd(messageEpoll_);
    CloseFd(pendingEvent_);
    CloseFd(batchTimer_);
}

HWND MessageReceiver::Register(const std::string& className, const std::string& caption,
                               HWND parent, WindowProc proc) {
    // The entry records pid, process start time and euid next to the socket path, which lets a
    // sender check that the socket's peer is the process the entry names.
    HWND hwnd = registry::AllocateHandle();
    if (hwnd == 0)
        return 0;
    registry::WindowEntry entry;
    entry.handle = hwnd;
    entry.parent = parent;
    entry.pid = pid_;
    entry.startTime = process_watch::StartTime(pid_);
    entry.owner = ::geteuid();
    entry.className = className;
    entry.caption = caption;
    entry.socketPath = socketPath_;
    // mutex_ is held across the registry write so windows_ and the registry change together; a
    // failed write removes any partial entry and returns 0.
    std::lock_guard lock(mutex_);
    if (!registry::WriteEntry(entry)) {
        registry::RemoveEntry(hwnd);
        return 0;
    }
    windows_[hwnd] = LocalWindow{std::move(entry), std::move(proc)};
    return hwnd;
}

bool MessageReceiver::Unregister(HWND hwnd) {
    std::lock_guard lock(mutex_);
    if (!windows_.contains(hwnd))
        return false;
    // Breadth-first over doomed, appending each local window whose parent is already listed:
    // window 5 with child 7 whose child is 9 gives {5, 7, 9}. Only windows of this process are
    // found.
    std::vector<HWND> doomed{hwnd};
    for (std::size_t i = 0; i < doomed.size(); ++i)
        for (const auto& [child, window] : windows_)
            if (window.entry.parent == doomed[i])
                doomed.push_back(child);
    for (HWND each : doomed) {
        registry::RemoveEntry(each);
        windows_.erase(each);
    }
    return true;
}

bool MessageReceiver::SetCaption(HWND hwnd, const std::string& caption) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end())
        return false;
    registry::WindowEntry entry = it->second.entry;
    entry.caption = caption;
    // The registry is written first; the local copy changes only after that write succeeds.
    if (!registry::WriteEntry(entry))
        return false;
    it->second.entry = std::move(entry);
    return true;
}

std::optional<registry::WindowEntry> MessageReceiver::LocalEntry(HWND hwnd) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end())
        return std::nullopt;
    return it->second.entry;
}

// Returns a copy of the proc so the handler runs with mutex_ released.
std::optional<WindowProc> MessageReceiver::ProcOf(HWND hwnd) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end())
        return std::nullopt;
    return it->second.proc;
}

std::int32_t MessageReceiver::Call(HWND hwnd, const WindowProc& proc, std::uint32_t msg,
                                   std::uint32_t wParam, std::int32_t lParam, MessageSender sender,
                                   std::string_view payload) {
    // Both scopes pop on return and on a throw, keeping the per-thread stacks balanced.
    SenderScope scope(sender);
    PayloadScope payloadScope(payload);
    return proc(hwnd, msg, wParam, lParam);
}

std::optional<std::int32_t> MessageReceiver::DispatchDirect(HWND hwnd, std::uint32_t msg,
                                                            std::uint32_t wParam,
                                                            std::int32_t lParam) {
    auto proc = ProcOf(hwnd);
    if (!proc)
        return std::nullopt;
    // nullopt when hwnd is not one of this process's windows; the handler runs on the calling
    // thread.
    return Call(hwnd, *proc, msg, wParam, lParam, ThisProcess());
}

bool MessageReceiver::Enqueue(HWND hwnd, std::uint32_t msg, std::uint32_t wParam,
                              std::int32_t lParam, MessageSender sender, std::string payload) {
    // Signals at once, since the caller may be a thread other than the message thread.
    return Queue(Posted{hwnd, msg, wParam, lParam, sender, std::move(payload)}, true);
}

bool MessageReceiver::Queue(Posted posted, bool signal) {
    std::lock_guard lock(mutex_);
    // At kMaxPosted the post is dropped and false returned; Handle ignores that result.
    if (posted_.size() >= kMaxPosted)
        return false;
    posted_.push_back(std::move(posted));
    if (signal)
        SignalPending(true);
    return true;
}

std::optional<MessageReceiver::Posted> MessageReceiver::PopPosted() {
    std::lock_guard lock(mutex_);
    if (posted_.empty())
        return std::nullopt;
    Posted posted = std::move(posted_.front());
    posted_.pop_front();
    return posted;
}

// The eventfd is written only on a false-to-true change and read only on true-to-false, so its
// counter stays 0 or 1, as pendingSignaled_ records. Every caller in this file holds mutex_.
void MessageReceiver::SignalPending(bool pending) {
    if (pending == pendingSignaled_)
        return;
    std::uint64_t value = 1;
    ssize_t n = pending ? ::write(pendingEvent_, &value, sizeof value)
                        : ::read(pendingEvent_, &value, sizeof value);
    (void)n;
    pendingSignaled_ = pending;
}

bool MessageReceiver::HasBufferedFrames() const {
    for (const auto& [id, conn] : connections_)
        if (HasCompleteFrame(conn->buffer))
            return true;
    return false;
}

void MessageReceiver::RefreshPendingSignal() {
    // Work waiting in connection buffers or batchedPosts_ must keep the eventfd readable too, not
    // only posted_ and a quit request.
    bool buffered = HasBufferedFrames() || !batchedPosts_.empty();
    std::lock_guard lock(mutex_);
    SignalPending(buffered || !posted_.empty() || quit_.has_value());
}

void MessageReceiver::RequestQuit(int exitCode) {
    std::lock_guard lock(mutex_);
    // A second request before TakeQuit replaces the exit code.
    quit_ = exitCode;
    SignalPending(true);
}

std::optional<int> MessageReceiver::TakeQuit() {
    std::lock_guard lock(mutex_);
    auto quit = quit_;
    quit_.reset();
    return quit;
}

void MessageReceiver::AcceptAll() {
    for (;;) {
        // The listener is non-blocking, so the loop ends at the first failure other than EINTR or
        // ECONNABORTED, normally when no more connections wait.
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        auto peer = PeerOf(fd);
        auto conn = std::make_shared<Incoming>();
        conn->id = ++nextConnectionId_;
        conn->fd = fd;
        // A connection whose credentials cannot be read or that cannot join both sets is closed at
        // once; closing removes it from a set it did join.
        if (!peer || !AddToEpoll(incomingEpoll_, fd, conn->id) ||
            !AddToEpoll(messageEpoll_, fd, conn->id)) {
            ::close(fd);
            continue;
        }
        conn->sender = *peer;
        connections_[conn->id] = conn;
        // A sender writes its first frame right after connecting: it is
        // mostly here already and is handled in this pass, not one wait later.
        ReadFrom(conn);
    }
}

// The Incoming stays in connections_ while its buffer holds a complete frame, so frames that
// arrived before the hangup are still handled; HandleBufferedFrames erases it once they are taken.
void MessageReceiver::Close(Incoming& conn) {
    if (conn.fd < 0)
        return;
    CloseFd(conn.fd); // leaves both epoll sets with it
    if (!HasCompleteFrame(conn.buffer))
        connections_.erase(conn.id); // a frame cut short goes with it
}

bool MessageReceiver::ReadFrom(const std::shared_ptr<Incoming>& conn) {
    char data[4096];
    // One non-blocking read of up to 4096 bytes; EOF or an error other than EAGAIN or EINTR closes
    // the connection, and true means bytes arrived.
    ssize_t n = ::recv(conn->fd, data, sizeof data, MSG_DONTWAIT);
    if (n > 0)
        conn->buffer.append(data, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        Close(*conn);
    return n > 0;
}

// Off the incoming set: a wait in SendMessage does not serve batched posts.
void MessageReceiver::MakeBatched(Incoming& conn) {
    if (conn.batched || conn.fd < 0)
        return;
    // Repeated Batched frames and closed connections change nothing.
    conn.batched = true;
    ::epoll_ctl(incomingEpoll_, EPOLL_CTL_DEL, conn.fd, nullptr);
    epoll_event event{};
    event.events = EPOLLONESHOT; // disarmed until the timer finds it quiet
    event.data.u64 = conn.id;
    ::epoll_ctl(messageEpoll_, EPOLL_CTL_MOD, conn.fd, &event);
    StartBatchTimer();
}

// Bytes that came since the last read are reported at once.
void MessageReceiver::ArmBatched(const Incoming& conn) {
    epoll_event event{};
    // Reported once and then disarmed again; Pump restarts the batch timer when it fires.
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = conn.id;
    ::epoll_ctl(messageEpoll_, EPOLL_CTL_MOD, conn.fd, &event);
}

void MessageReceiver::StartBatchTimer() {
    if (batchTimerRunning_)
        return;
    itimerspec due{};
    // Only tv_nsec is set, which timerfd accepts only below one second; no interval, so it fires
    // once. A failed set leaves batchTimerRunning_ false and the next call tries again.
    due.it_value.tv_nsec = std::chrono::nanoseconds(kBatchDelay).count();
    batchTimerRunning_ = ::timerfd_settime(batchTimer_, 0, &due, nullptr) == 0;
}

void MessageReceiver::BatchTimerExpired() {
    std::uint64_t expirations = 0;
    // Reading the count clears the timer's readiness; nothing happens when the read fails.
    if (::read(batchTimer_, &expirations, sizeof expirations) != sizeof expirations)
        return;
    batchTimerRunning_ = false;
    // Bytes still arriving keep the connections in batch mode for another delay; a quiet pass
    // re-arms them so the next byte is reported at once.
    if (ReadBatched()) {
        StartBatchTimer();
        return;
    }
    for (const auto& [id, conn] : connections_)
        if (conn->batched && conn->fd >= 0)
            ArmBatched(*conn);
}

bool MessageReceiver::ReadBatched() {
    bool read = false;
    // shared_ptrs are copied first because ReadFrom may close a connection and Close may erase it
    // from connections_.
    std::vector<std::shared_ptr<Incoming>> batched;
    for (const auto& [id, conn] : connections_)
        if (conn->batched && conn->fd >= 0)
            batched.push_back(conn);
    for (const auto& conn : batched)
        while (conn->fd >= 0 && ReadFrom(conn))
            read = true;
    return read;
}

bool MessageReceiver::DispatchBatched() {
    ReadBatched();
    // Parsing batched connections' frames fills batchedPosts_, which the loop below runs in
    // arrival order; posts for windows no longer here are dropped.
    HandleBufferedFrames(true);
    bool dispatched = false;
    while (!batchedPosts_.empty()) {
        Posted posted = std::move(batchedPosts_.front());
        batchedPosts_.pop_front();
        if (auto proc = ProcOf(posted.hwnd)) {
            Call(posted.hwnd, *proc, posted.msg, posted.wParam, posted.lParam, posted.sender,
                 posted.payload);
            dispatched = true;
        }
    }
    return dispatched;
}

void MessageReceiver::Reply(const std::shared_ptr<Incoming>& conn, std::uint32_t seq,
                            ReplyStatus status, std::int32_t result) {
    if (conn->fd < 0)
        return;
    // The status rides in the hwnd field and the result in lParam, with seq echoed for the
    // sender's pairing.
    MessageFrame reply{FrameKind::Reply, seq, static_cast<std::uint32_t>(status), 0, 0, result};
    // A sender that does not read its replies is cut off rather than
    // allowed to stall this process.
    if (::send(conn->fd, &reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT) !=
        static_cast<ssize_t>(sizeof reply))
        Close(*conn);
}

void MessageReceiver::Handle(const std::shared_ptr<Incoming>& conn, const MessageFrame& frame,
                             std::string payload) {
    switch (frame.kind) {
    case FrameKind::Post:
    case FrameKind::PostBytes: {
        Posted posted{frame.hwnd,   frame.msg,    frame.wParam,
                      frame.lParam, conn->sender, std::move(payload)};
        if (conn->batched) {
            // Kept apart from posted_ and not counted against kMaxPosted; it runs at the next
            // DispatchBatched.
            batchedPosts_.push_back(std::move(posted));
            return;
        }
        // The pump that handles it refreshes the signal when it ends: a
        // message its own pass dispatches costs no write and read of it.
        Queue(std::move(posted), false);
        return;
    }
    case FrameKind::Batched:
        MakeBatched(*conn);
        return;
    case FrameKind::Send: {
        // Batched posts already read run before the send's handler, so they are not overtaken by a
        // later send.
        DispatchBatched();
        auto proc = ProcOf(frame.hwnd);
        if (!proc) {
            Reply(conn, frame.seq, ReplyStatus::NoWindow, 0);
            return;
        }
        std::int32_t result = 0;
        try {
            result = Call(frame.hwnd, *proc, frame.msg, frame.wParam, frame.lParam, conn->sender);
        } catch (...) {
            Reply(conn, frame.seq, ReplyStatus::HandlerFailed, 0);
            throw;
        }
        Reply(conn, frame.seq, ReplyStatus::Handled, result);
        return;
    }
    default:
        // An unknown kind ends the connection; clearing the buffer stops any later bytes from
        // being parsed as frames.
        conn->buffer.clear();
        Close(*conn);
        connections_.erase(conn->id);
    }
}

// One frame is handled per scan and the scan starts over, since a handler may change connections_.
// batchedOnly limits it to batched connections; the result is true when a Send was handled.
bool MessageReceiver::HandleBufferedFrames(bool batchedOnly) {
    bool dispatched = false;
    for (;;) {
        std::shared_ptr<Incoming> ready;
        for (const auto& [id, conn] : connections_)
            if ((conn->batched || !batchedOnly) && HasCompleteFrame(conn->buffer)) {
                ready = conn;
                break;
            }
        if (!ready)
            return dispatched;
        auto size = FirstFrameSize(ready->buffer);
        if (!size) {
            // An oversize payload: never read, and the connection is cut.
            ready->buffer.clear();
            Close(*ready);
            connections_.erase(ready->id);
            continue;
        }
        MessageFrame frame;
        std::memcpy(&frame, ready->buffer.data(), sizeof frame);
        // For frames other than PostBytes *size equals the header size, so the payload is empty.
        std::string payload = ready->buffer.substr(sizeof frame, *size - sizeof frame);
        ready->buffer.erase(0, *size);
        // A closed connection leaves connections_ with its last complete frame; ready keeps it
        // alive through Handle.
        if (ready->fd < 0 && !HasCompleteFrame(ready->buffer))
            connections_.erase(ready->id);
        // Posts count later, when ProcessMessages or DispatchBatched run them.
        dispatched |= frame.kind == FrameKind::Send;
        Handle(ready, frame, std::move(payload));
    }
}

bool MessageReceiver::Pump(int epoll, int timeoutMs) {
    epoll_event events[32];
    // At most 32 events per call; a kPendingId event only ends the wait and matches no branch.
    int count = ::epoll_wait(epoll, events, 32, timeoutMs);
    for (int i = 0; i < count; ++i) {
        std::uint64_t id = events[i].data.u64;
        if (id == kListenId) {
            AcceptAll();
        } else if (id == kBatchTimerId) {
            BatchTimerExpired();
        } else if (auto it = connections_.find(id); it != connections_.end()) {
            auto conn = it->second;
            ReadFrom(conn);
            // The first post after a quiet spell: read now, the next ones in
            // a batch.
            if (conn->batched)
                StartBatchTimer();
        }
    }
    return HandleBufferedFrames();
}

bool MessageReceiver::PumpIncoming() {
    PendingRefresh refresh{this};
    // Zero timeout on the incoming set only: WaitForData calls this when that set is readable
    // during a send's wait.
    return Pump(incomingEpoll_, 0);
}

bool MessageReceiver::ProcessMessages(int timeoutMs) {
    PendingRefresh refresh{this};
    bool dispatched = Pump(messageEpoll_, timeoutMs);
    dispatched |= DispatchBatched();
    std::size_t budget = 0;
    {
        std::lock_guard lock(mutex_);
        // Only posts queued before this point run in this call; with 3 queued and a handler
        // posting 2, 3 run and 2 wait for the next call.
        budget = posted_.size();
    }
    while (budget-- > 0) {
        auto posted = PopPosted();
        if (!posted)
            break;
        if (auto proc = ProcOf(posted->hwnd)) {
            Call(posted->hwnd, *proc, posted->msg, posted->wParam, posted->lParam, posted->sender,
                 posted->payload);
            dispatched = true;
        }
    }
    return dispatched;
}

} // namespace platform::ipc::detail

namespace platform::ipc {

SenderScope::SenderScope(MessageSender sender) {
    // Each constructor push needs its destructor pop in reverse order of construction.
    detail::dispatchingSenders.push_back(sender);
}

SenderScope::~SenderScope() {
    detail::dispatchingSenders.pop_back();
}

} // namespace platform::ipc
