#pragma once

#include "platform/ipc/MessageFrame.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/ipc/WindowRegistry.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace platform::ipc::detail {

// The receiving end of one process: its windows, its listening socket, the
// connections of its senders and the queue of posted messages. Dispatching
// happens only on the message thread (the thread that created the receiver).
class MessageReceiver {
public:
    // The receiver of this process; created on first use when create is true.
    // Null when none exists (or it cannot be set up).
    static MessageReceiver* Instance(bool create);
    MessageReceiver(const MessageReceiver&) = delete;
    MessageReceiver& operator=(const MessageReceiver&) = delete;

    HWND Register(const std::string& className, const std::string& caption, HWND parent,
                  WindowProc proc);
    bool Unregister(HWND hwnd);
    bool SetCaption(HWND hwnd, const std::string& caption);
    std::optional<registry::WindowEntry> LocalEntry(HWND hwnd) const;

    bool IsMessageThread() const { return std::this_thread::get_id() == messageThread_; }
    // A message sent from the message thread to one of its own windows.
    std::optional<std::int32_t> DispatchDirect(HWND hwnd, std::uint32_t msg, std::uint32_t wParam,
                                               std::int32_t lParam);
    // Queues a posted message; any thread. False when the queue is full.
    bool Enqueue(HWND hwnd, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam,
                 MessageSender sender, std::string payload = {});

    // Message thread only. Reads the sockets, dispatches sent messages and
    // queues posted ones, without waiting; true when a message was dispatched.
    bool PumpIncoming();
    // Message thread only: waits up to timeoutMs (-1: until something is
    // pending), reads and dispatches like PumpIncoming, then dispatches the
    // batched posts and the posted messages queued so far.
    bool ProcessMessages(int timeoutMs);

    void RequestQuit(int exitCode);
    std::optional<int> TakeQuit();

    // Readable when a sender has written (sent or posted messages), batched
    // posts aside.
    int IncomingFd() const { return incomingEpoll_; }
    // IncomingFd, or posted messages are queued, or a quit is requested, or
    // batched posts are due.
    int MessageFd() const { return messageEpoll_; }

private:
    struct LocalWindow {
        registry::WindowEntry entry;
        WindowProc proc;
    };
    struct Incoming {
        std::uint64_t id = 0;
        int fd = -1; // -1 once the sender hung up; buffered frames still count
        MessageSender sender{};
        std::string buffer;
        bool batched = false; // carries batched posts (FrameKind::Batched)
    };
    struct Posted {
        HWND hwnd;
        std::uint32_t msg;
        std::uint32_t wParam;
        std::int32_t lParam;
        MessageSender sender;
        std::string payload;
    };

    MessageReceiver() = default;
    bool Open();
    void Abandon(); // closes the descriptors only
    static void UnregisterAtExit();
    // Refreshes the pending signal when a pump ends, also by an exception.
    struct PendingRefresh {
        MessageReceiver* self;
        ~PendingRefresh() { self->RefreshPendingSignal(); }
    };

    bool Queue(Posted posted, bool signal);
    void AcceptAll();
    // Reads the sockets and handles their frames; posted ones are queued
    // without a signal, which the caller's PendingRefresh sets.
    bool Pump(int epoll, int timeoutMs);
    // True when bytes came.
    bool ReadFrom(const std::shared_ptr<Incoming>& conn);
    void Close(Incoming& conn);
    // Handles the complete frames of every connection, or of the batched
    // ones only.
    bool HandleBufferedFrames(bool batchedOnly = false);
    // Batched connections: readiness is reported once after a quiet spell
    // (EPOLLONESHOT), then the timer reads them every kBatchDelay until a
    // read finds nothing, when they are armed again.
    void MakeBatched(Incoming& conn);
    void ArmBatched(const Incoming& conn);
    void StartBatchTimer();
    void BatchTimerExpired();
    // Reads whatever the batched connections hold; true when bytes came.
    bool ReadBatched();
    // Reads the batched connections and dispatches their posts: before any
    // other message, so that each is dispatched before what its thread
    // made after it. True when one was dispatched.
    bool DispatchBatched();
    void Handle(const std::shared_ptr<Incoming>& conn, const MessageFrame& frame,
                std::string payload);
    void Reply(const std::shared_ptr<Incoming>& conn, std::uint32_t seq, ReplyStatus status,
               std::int32_t result);
    std::optional<WindowProc> ProcOf(HWND hwnd) const;
    std::int32_t Call(HWND hwnd, const WindowProc& proc, std::uint32_t msg, std::uint32_t wParam,
                      std::int32_t lParam, MessageSender sender, std::string_view payload = {});
    std::optional<Posted> PopPosted();
    bool HasBufferedFrames() const;
    void SignalPending(bool pending); // with mutex_ held
    void RefreshPendingSignal();

    unsigned generation_ = 0; // fork generation that owns the sockets
    pid_t pid_ = 0;
    std::thread::id messageThread_;
    std::string socketPath_;
    int listenFd_ = -1;
    int incomingEpoll_ = -1; // the listening socket and the connections
    int messageEpoll_ = -1;  // the same and pendingEvent_
    int pendingEvent_ = -1;  // eventfd: set while posted messages, frames or a quit wait
    bool pendingSignaled_ = false;
    int batchTimer_ = -1; // timerfd, in messageEpoll_
    bool batchTimerRunning_ = false;
    std::uint64_t nextConnectionId_ = 2; // 0 the listening socket, 1 and 2 the events

    mutable std::mutex mutex_; // windows_, posted_, quit_
    std::map<HWND, LocalWindow> windows_;
    std::deque<Posted> posted_;
    std::optional<int> quit_;

    std::map<std::uint64_t, std::shared_ptr<Incoming>> connections_; // message thread only
    std::deque<Posted> batchedPosts_;                                // message thread only
};

// The sender of the message being dispatched on this thread, if any.
std::optional<MessageSender> DispatchingSender();
// The payload of the message being dispatched on this thread.
std::string_view DispatchingPayload();
MessageSender ThisProcess();

} // namespace platform::ipc::detail
