#include "platform/service/ServiceDispatcher.h"

#include "platform/service/ControlProtocol.h"
#include "platform/service/ServiceControl.h"
#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/SystemRoot.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::service {
namespace {

using Clock = std::chrono::steady_clock;

// A client that connects and says nothing is dropped after this long.
constexpr auto kRequestReadTimeout = std::chrono::seconds(2);
constexpr int kAnswerWriteTimeoutSeconds = 2;
// Connections still to say their code; beyond this the oldest is dropped, so
// a flood of connections cannot use up the service's descriptors.
constexpr std::size_t kMaxOpenConnections = 256;
constexpr std::size_t kMaxQueuedRequests = 64;

DispatcherFailure Failure(const char* call) {
    return {call, errno};
}

std::optional<DispatcherFailure> LockInstance(Descriptor& lock) {
    std::string path = SystemPath("/run/vigilor/service.lock");
    lock.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.Get() < 0)
        return Failure("open");
    if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0)
        return Failure("flock");
    return std::nullopt;
}

std::optional<DispatcherFailure> Listen(Descriptor& listener) {
    std::string path = ControlSocketPath();
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return Failure("bind");
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking: every turn accepts all that wait, and no more.
    listener.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.Get() < 0)
        return Failure("socket");
    // The instance lock is held: a socket file left here is a dead instance's.
    ::unlink(path.c_str());
    if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return Failure("bind");
    if (::chmod(path.c_str(), 0666) != 0)
        return Failure("chmod");
    if (::listen(listener.Get(), SOMAXCONN) != 0)
        return Failure("listen");
    return std::nullopt;
}

std::optional<DispatcherFailure> StopSignals(Descriptor& signals) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0)
        return Failure("sigprocmask");
    signals.Reset(::signalfd(-1, &set, SFD_CLOEXEC));
    if (signals.Get() < 0)
        return Failure("signalfd");
    return std::nullopt;
}

bool IsUserDefined(std::uint32_t code) {
    return code >= SERVICE_USER_DEFINED_CONTROL_FIRST && code <= SERVICE_USER_DEFINED_CONTROL_LAST;
}

std::uint32_t Status(std::int32_t error) {
    return static_cast<std::uint32_t>(error);
}

// One accepted connection until its code has arrived.
struct Connection {
    Descriptor fd;
    ControlRequest request;
    unsigned char code[4] = {};
    std::size_t received = 0;
    Clock::time_point deadline;
};

// Runs the handler for service-defined codes on one thread, one request
// after the other (a start changes this process's environment while it
// waits), and answers each requester when its handler has returned.
class HandlerThread {
public:
    explicit HandlerThread(const UserControlHandler& handler)
        : handler_(handler), thread_([this] { Run(); }) {}
    ~HandlerThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    HandlerThread(const HandlerThread&) = delete;
    HandlerThread& operator=(const HandlerThread&) = delete;

    // False when too many requests wait: the requester is refused at once.
    bool Queue(std::unique_ptr<Connection> connection) {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= kMaxQueuedRequests)
            return false;
        queue_.push_back(std::move(connection));
        wake_.notify_one();
        return true;
    }

private:
    void Run() {
        for (;;) {
            std::unique_ptr<Connection> connection;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_)
                    return;
                connection = std::move(queue_.front());
                queue_.pop_front();
            }
            handler_(connection->request);
            WriteWord(connection->fd.Get(), 0);
        }
    }

    const UserControlHandler& handler_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Connection>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

// Serves the socket: every connection is read on its own, with its own
// deadline, so connections that say nothing hold up nobody; the handler runs
// on HandlerThread, so a long start holds up only the requests behind it.
class ControlServer {
public:
    ControlServer(int listener, const UserControlHandler& handler)
        : listener_(listener), handlerThread_(handler) {}

    // Until a stop; false with errno set when poll fails.
    bool Run(int signals) {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}, {signals, POLLIN, 0}};
            for (const auto& connection : connections_)
                fds.push_back({connection->fd.Get(), POLLIN, 0});
            if (::poll(fds.data(), fds.size(), TimeToNextDeadline()) < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (fds[1].revents & POLLIN)
                return true;
            for (std::size_t i = fds.size(); i-- > 2;)
                if (fds[i].revents != 0)
                    ReadFrom(i - 2);
            DropExpired();
            if (fds[0].revents & POLLIN)
                AcceptAll();
        }
        return true;
    }

private:
    int TimeToNextDeadline() const {
        if (connections_.empty())
            return -1;
        auto next = connections_.front()->deadline;
        for (const auto& connection : connections_)
            next = std::min(next, connection->deadline);
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        return static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, 60000));
    }

    // A connection that was accepted has usually written its code already:
    // it is read at once, before anything could push it out.
    void AcceptAll() {
        for (;;) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            auto connection = std::make_unique<Connection>();
            connection->fd.Reset(fd);
            ucred peer{};
            socklen_t size = sizeof peer;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
                continue;
            connection->request.uid = peer.uid;
            connection->request.pid = peer.pid;
            connection->deadline = Clock::now() + kRequestReadTimeout;
            if (connections_.size() >= kMaxOpenConnections)
                connections_.erase(connections_.begin()); // the oldest
            connections_.push_back(std::move(connection));
            ReadFrom(connections_.size() - 1);
        }
    }

    void ReadFrom(std::size_t index) {
        Connection& connection = *connections_[index];
        ssize_t n = ::recv(connection.fd.Get(), connection.code + connection.received,
                           sizeof connection.code - connection.received, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
            return;
        }
        connection.received += static_cast<std::size_t>(n);
        if (connection.received < sizeof connection.code)
            return;
        std::unique_ptr<Connection> complete = std::move(connections_[index]);
        connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
        Dispatch(std::move(complete));
    }

    void DropExpired() {
        auto now = Clock::now();
        std::erase_if(connections_, [now](const auto& c) { return c->deadline <= now; });
    }

    void Dispatch(std::unique_ptr<Connection> connection) {
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i)
            code |= static_cast<std::uint32_t>(connection->code[i]) << (8 * i);
        connection->request.code = code;
        // The answer must not wait for a requester that does not read it.
        int flags = ::fcntl(connection->fd.Get(), F_GETFL);
        ::fcntl(connection->fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
        timeval timeout{kAnswerWriteTimeoutSeconds, 0};
        ::setsockopt(connection->fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (IsUserDefined(code)) {
            handlerThread_.Queue(std::move(connection)); // refused: closed unanswered
            return;
        }
        WriteWord(connection->fd.Get(), Answer(connection->request));
    }

    std::uint32_t Answer(const ControlRequest& request) {
        switch (request.code) {
        case SERVICE_CONTROL_STOP:
            if (request.uid != 0)
                return Status(ERROR_ACCESS_DENIED);
            stop_ = true;
            return 0;
        case SERVICE_CONTROL_INTERROGATE:
            return 0;
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE:
            return Status(ERROR_INVALID_SERVICE_CONTROL);
        default:
            return Status(ERROR_INVALID_PARAMETER);
        }
    }

    int listener_;
    HandlerThread handlerThread_;
    std::vector<std::unique_ptr<Connection>> connections_;
    bool stop_ = false;
};

} // namespace

std::optional<DispatcherFailure> RunServiceDispatcher(const UserControlHandler& handler) {
    if (!MakeSystemDirectory(SystemPath("/run/vigilor"), 0755))
        return Failure("mkdir");
    Descriptor lock, listener, signals;
    if (auto failure = LockInstance(lock))
        return failure;
    if (auto failure = StopSignals(signals))
        return failure;
    if (auto failure = Listen(listener))
        return failure;
    bool served = ControlServer(listener.Get(), handler).Run(signals.Get());
    int error = errno;
    ::unlink(ControlSocketPath().c_str());
    if (!served) {
        errno = error;
        return Failure("poll");
    }
    return std::nullopt;
}

} // namespace platform::service
