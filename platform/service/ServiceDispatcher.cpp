#include "platform/service/ServiceDispatcher.h"

#include "platform/service/ControlProtocol.h"
#include "platform/service/ServiceControl.h"
#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/SystemRoot.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::service {
namespace {

// A client that connects and says nothing must not hold up the others.
constexpr int kRequestReadTimeoutSeconds = 2;

DispatcherFailure Failure(const char* call) {
    return {call, errno};
}

std::optional<DispatcherFailure> LockInstance(Descriptor& lock) {
    std::string path = SystemPath("/run/vigilor/service.lock");
    lock.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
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
    listener.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.Get() < 0)
        return Failure("socket");
    // The instance lock is held: a socket file left here is a dead instance's.
    ::unlink(path.c_str());
    if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return Failure("bind");
    if (::chmod(path.c_str(), 0666) != 0)
        return Failure("chmod");
    if (::listen(listener.Get(), 16) != 0)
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

std::optional<ControlRequest> ReadRequest(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return std::nullopt;
    timeval timeout{kRequestReadTimeoutSeconds, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ControlRequest request;
    if (!ReadWord(connection, request.code))
        return std::nullopt;
    request.uid = peer.uid;
    request.pid = peer.pid;
    return request;
}

bool IsUserDefined(std::uint32_t code) {
    return code >= SERVICE_USER_DEFINED_CONTROL_FIRST && code <= SERVICE_USER_DEFINED_CONTROL_LAST;
}

std::uint32_t Status(std::int32_t error) {
    return static_cast<std::uint32_t>(error);
}

// The answer to a request; stop is set when the service is to end.
std::uint32_t Dispatch(const ControlRequest& request, const UserControlHandler& handler,
                       bool& stop) {
    switch (request.code) {
    case SERVICE_CONTROL_STOP:
        if (request.uid != 0)
            return Status(ERROR_ACCESS_DENIED);
        stop = true;
        return 0;
    case SERVICE_CONTROL_INTERROGATE:
        return 0;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
        return Status(ERROR_INVALID_SERVICE_CONTROL);
    default:
        if (!IsUserDefined(request.code))
            return Status(ERROR_INVALID_PARAMETER);
        handler(request);
        return 0;
    }
}

// Serves one connection; true when the service is to stop.
bool Serve(int listener, const UserControlHandler& handler) {
    Descriptor connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.Get() < 0)
        return false;
    std::optional<ControlRequest> request = ReadRequest(connection.Get());
    if (!request)
        return false;
    bool stop = false;
    WriteWord(connection.Get(), Dispatch(*request, handler, stop));
    return stop;
}

} // namespace

std::optional<DispatcherFailure> RunServiceDispatcher(const UserControlHandler& handler) {
    if (!MakeDirectories(SystemPath("/run/vigilor"), 0755))
        return Failure("mkdir");
    Descriptor lock, listener, signals;
    if (auto failure = LockInstance(lock))
        return failure;
    if (auto failure = StopSignals(signals))
        return failure;
    if (auto failure = Listen(listener))
        return failure;
    bool stop = false;
    while (!stop) {
        pollfd fds[2] = {{listener.Get(), POLLIN, 0}, {signals.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Failure("poll");
        }
        if (fds[1].revents & POLLIN)
            break;
        if (fds[0].revents & POLLIN)
            stop = Serve(listener.Get(), handler);
    }
    ::unlink(ControlSocketPath().c_str());
    return std::nullopt;
}

} // namespace platform::service
