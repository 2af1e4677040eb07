// The descriptor calls this library stands in for. Each one passes straight
// to the C library unless the descriptor is a TCP socket and the filter
// library is loaded.

#include "netlayer/FilteredIo.h"
#include "netlayer/HookExport.h"
#include "netlayer/QuicRefusal.h"
#include "netlayer/Readiness.h"
#include "netlayer/RealCalls.h"
#include "netlayer/SocketTable.h"

#include <algorithm>
#include <cerrno>
#include <linux/close_range.h>
#include <new>
#include <unistd.h>

// The C library's report of a fortified call's overflow: ends the program.
extern "C" [[noreturn]] void __chk_fail(void);

namespace netlayer {
namespace {

// The socket a receive goes through the filter for; null when it passes.
std::shared_ptr<SocketState> FilteredSocket(int fd, std::size_t length, int flags,
                                            const FilterExports*& filter) {
    filter = LoadedFilter();
    if (!filter || length == 0 || InsideFilter() || (flags & (MSG_OOB | MSG_TRUNC)))
        return nullptr;
    auto state = TcpSocketState(fd);
    if (!state || !state->filtered.load(std::memory_order_acquire))
        return nullptr;
    return state;
}

template <typename ReadFn>
ssize_t ReceiveVia(SocketState& state, const FilterExports& filter, const iovec* dest,
                   int destCount, int flags, ReadFn read) {
    struct Network final : NetworkRead {
        explicit Network(ReadFn& r) : read(r) {}
        ssize_t Receive(char* buffer, std::size_t capacity, int networkFlags) override {
            return read(buffer, capacity, networkFlags);
        }
        ReadFn& read;
    } network(read);
    try {
        return FilteredReceive(state, filter, dest, destCount, flags, network);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
}

std::size_t Length(const iovec* iov, int count) {
    std::size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += iov[i].iov_len;
    return total;
}

// A send through the filter: realSend makes the program's call when the
// filter lets it go out.
template <typename RealSend>
ssize_t SendThroughFilter(int fd, const iovec* iov, std::size_t count, RealSend realSend) {
    int error = 0;
    switch (iov ? FilterOutgoing(fd, iov, count, error) : SendVerdict::kGoOn) {
    case SendVerdict::kKept:
        return static_cast<ssize_t>(Length(iov, static_cast<int>(count)));
    case SendVerdict::kFailed:
        errno = error;
        return -1;
    case SendVerdict::kGoOn:
        break;
    }
    return realSend();
}

// What is known of the descriptors from first to last, closed or replaced
// by a call that began at `since` (first < 0: none); errno stays the call's.
void ForgetClosed(int first, int last, Epoch since) {
    if (first < 0)
        return;
    int savedErrno = errno;
    ForgetDescriptors(static_cast<unsigned>(first), static_cast<unsigned>(last), since);
    ForgetEpollDescriptors(static_cast<unsigned>(first), static_cast<unsigned>(last));
    errno = savedErrno;
}

// The descriptor under a stream, -1 for none; errno stays as it was.
int StreamDescriptor(FILE* stream) {
    if (!stream)
        return -1;
    int savedErrno = errno;
    int fd = ::fileno(stream);
    errno = savedErrno;
    return fd;
}

// A call of the C library that closes the stream's descriptor, or replaces
// it under its number, past the close hook.
template <typename StreamCall> auto ClosingStream(FILE* stream, StreamCall call) {
    int fd = StreamDescriptor(stream);
    Epoch before = CurrentEpoch();
    auto result = call();
    ForgetClosed(fd, fd, before);
    return result;
}

// A new socket of this domain and type may be one the filter sees.
bool MayBeTcp(int domain, int type) {
    return (domain == AF_INET || domain == AF_INET6) &&
           (type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC)) == SOCK_STREAM;
}

int NoteCreated(int fd) {
    if (fd >= 0)
        NoteNewDescriptor(fd);
    return fd;
}

int ShareDuplicate(int oldFd, int newFd) {
    if (newFd >= 0 && newFd != oldFd) {
        ForgetEpollDescriptor(newFd);
        ShareDescriptor(oldFd, newFd);
    }
    return newFd;
}

} // namespace
} // namespace netlayer

// The hooks have the C library's names, at file scope. What they take from
// the library is named one by one: a using-directive would reach every source
// compiled after this one in the same unit.
namespace real = netlayer::real;
using netlayer::ClosingStream;
using netlayer::CurrentEpoch;
using netlayer::Epoch;
using netlayer::EpollWaitWithFilter;
using netlayer::FilteredSocket;
using netlayer::FilterExports;
using netlayer::ForgetClosed;
using netlayer::ForgetDescriptor;
using netlayer::ForgetDescriptors;
using netlayer::ForgetEpollDescriptor;
using netlayer::ForgetEpollDescriptors;
using netlayer::Length;
using netlayer::MayBeTcp;
using netlayer::NoteCreated;
using netlayer::NoteNotTcp;
using netlayer::PollWithFilter;
using netlayer::ReceiveVia;
using netlayer::RecordEpollControl;
using netlayer::RefuseQuic;
using netlayer::SelectWithFilter;
using netlayer::SendThroughFilter;
using netlayer::ShareDuplicate;

NETLAYER_HOOK ssize_t send(int fd, const void* buf, size_t len, int flags) {
    iovec data{const_cast<void*>(buf), len};
    return SendThroughFilter(fd, &data, 1, [&] { return real::send(fd, buf, len, flags); });
}

NETLAYER_HOOK ssize_t sendto(int fd, const void* buf, size_t len, int flags, const sockaddr* addr,
                             socklen_t addrLen) {
    if (RefuseQuic(fd, addr, addrLen))
        return -1;
    iovec data{const_cast<void*>(buf), len};
    return SendThroughFilter(fd, &data, 1,
                             [&] { return real::sendto(fd, buf, len, flags, addr, addrLen); });
}

NETLAYER_HOOK ssize_t sendmsg(int fd, const msghdr* msg, int flags) {
    if (msg && RefuseQuic(fd, static_cast<const sockaddr*>(msg->msg_name), msg->msg_namelen))
        return -1;
    return SendThroughFilter(fd, msg ? msg->msg_iov : nullptr, msg ? msg->msg_iovlen : 0,
                             [&] { return real::sendmsg(fd, msg, flags); });
}

NETLAYER_HOOK ssize_t write(int fd, const void* buf, size_t count) {
    iovec data{const_cast<void*>(buf), count};
    return SendThroughFilter(fd, &data, 1, [&] { return real::write(fd, buf, count); });
}

NETLAYER_HOOK ssize_t writev(int fd, const iovec* iov, int iovcnt) {
    return SendThroughFilter(fd, iovcnt > 0 ? iov : nullptr,
                             static_cast<std::size_t>(std::max(iovcnt, 0)),
                             [&] { return real::writev(fd, iov, iovcnt); });
}

NETLAYER_HOOK ssize_t recv(int fd, void* buf, size_t len, int flags) {
    const FilterExports* filter = nullptr;
    auto state = FilteredSocket(fd, len, flags, filter);
    if (!state)
        return real::recv(fd, buf, len, flags);
    iovec dest{buf, len};
    return ReceiveVia(*state, *filter, &dest, 1, flags,
                      [fd](char* b, size_t c, int f) { return real::recv(fd, b, c, f); });
}

NETLAYER_HOOK ssize_t recvfrom(int fd, void* buf, size_t len, int flags, sockaddr* addr,
                               socklen_t* addrLen) {
    const FilterExports* filter = nullptr;
    auto state = FilteredSocket(fd, len, flags, filter);
    if (!state)
        return real::recvfrom(fd, buf, len, flags, addr, addrLen);
    iovec dest{buf, len};
    return ReceiveVia(*state, *filter, &dest, 1, flags, [&](char* b, size_t c, int f) {
        return real::recvfrom(fd, b, c, f, addr, addrLen);
    });
}

NETLAYER_HOOK ssize_t recvmsg(int fd, msghdr* msg, int flags) {
    const FilterExports* filter = nullptr;
    auto state = msg ? FilteredSocket(fd, Length(msg->msg_iov, static_cast<int>(msg->msg_iovlen)),
                                      flags, filter)
                     : nullptr;
    if (!state)
        return real::recvmsg(fd, msg, flags);
    // The network read fills the provider's buffer; name, control data and
    // flags still come back in the program's message header.
    return ReceiveVia(*state, *filter, msg->msg_iov, static_cast<int>(msg->msg_iovlen), flags,
                      [&](char* b, size_t c, int f) {
                          iovec into{b, c};
                          msghdr copy = *msg;
                          copy.msg_iov = &into;
                          copy.msg_iovlen = 1;
                          ssize_t got = real::recvmsg(fd, &copy, f);
                          msg->msg_namelen = copy.msg_namelen;
                          msg->msg_controllen = copy.msg_controllen;
                          msg->msg_flags = copy.msg_flags;
                          return got;
                      });
}

NETLAYER_HOOK ssize_t read(int fd, void* buf, size_t count) {
    const FilterExports* filter = nullptr;
    auto state = FilteredSocket(fd, count, 0, filter);
    if (!state)
        return real::read(fd, buf, count);
    iovec dest{buf, count};
    return ReceiveVia(*state, *filter, &dest, 1, 0,
                      [fd](char* b, size_t c, int) { return real::read(fd, b, c); });
}

NETLAYER_HOOK ssize_t readv(int fd, const iovec* iov, int iovcnt) {
    const FilterExports* filter = nullptr;
    auto state = iov && iovcnt > 0 ? FilteredSocket(fd, Length(iov, iovcnt), 0, filter) : nullptr;
    if (!state)
        return real::readv(fd, iov, iovcnt);
    return ReceiveVia(*state, *filter, iov, iovcnt, 0,
                      [fd](char* b, size_t c, int) { return real::read(fd, b, c); });
}

// Fortified builds call these in place of read, recv and recvfrom, with the
// size of the program's buffer: a longer read ends the program, as the C
// library's own function does, before anything is received.
NETLAYER_HOOK ssize_t __read_chk(int fd, void* buf, size_t count, size_t bufferSize) {
    if (count > bufferSize)
        __chk_fail();
    return read(fd, buf, count);
}

NETLAYER_HOOK ssize_t __recv_chk(int fd, void* buf, size_t len, size_t bufferSize, int flags) {
    if (len > bufferSize)
        __chk_fail();
    return recv(fd, buf, len, flags);
}

NETLAYER_HOOK ssize_t __recvfrom_chk(int fd, void* buf, size_t len, size_t bufferSize, int flags,
                                     sockaddr* addr, socklen_t* addrLen) {
    if (len > bufferSize)
        __chk_fail();
    return recvfrom(fd, buf, len, flags, addr, addrLen);
}

// Forgotten before and after: a thread that used the descriptor in between
// classified it again. The number is free before the real close returns (a
// lingering socket's close waits for its peer): one another thread got
// meanwhile for a new socket keeps that socket's state.
NETLAYER_HOOK int close(int fd) {
    Epoch before = CurrentEpoch();
    ForgetDescriptor(fd);
    ForgetEpollDescriptor(fd);
    int result = real::close(fd);
    ForgetClosed(fd, fd, before);
    return result;
}

NETLAYER_HOOK int fclose(FILE* stream) {
    return ClosingStream(stream, [&] { return real::fclose(stream); });
}

// The stream's old descriptor is closed, or replaced by the new file under
// its number.
NETLAYER_HOOK FILE* freopen(const char* path, const char* mode, FILE* stream) {
    return ClosingStream(stream, [&] { return real::freopen(path, mode, stream); });
}

NETLAYER_HOOK FILE* freopen64(const char* path, const char* mode, FILE* stream) {
    return ClosingStream(stream, [&] { return real::freopen64(path, mode, stream); });
}

// Both put /dev/null or a terminal under 0, 1 and 2 inside the C library.
NETLAYER_HOOK int daemon(int noChdir, int noClose) {
    Epoch before = CurrentEpoch();
    int result = real::daemon(noChdir, noClose);
    if (result == 0 && !noClose)
        ForgetClosed(STDIN_FILENO, STDERR_FILENO, before);
    return result;
}

NETLAYER_HOOK int login_tty(int fd) {
    Epoch before = CurrentEpoch();
    int result = real::login_tty(fd);
    if (result == 0) {
        ForgetClosed(STDIN_FILENO, STDERR_FILENO, before);
        ForgetClosed(fd, fd, before);
    }
    return result;
}

// A closed range takes its descriptors' contexts with it; marking them
// close-on-exec closes nothing.
NETLAYER_HOOK int close_range(unsigned first, unsigned last, int flags) {
    Epoch before = CurrentEpoch();
    int result = real::close_range(first, last, flags);
    if (result == 0 && !(flags & CLOSE_RANGE_CLOEXEC)) {
        ForgetDescriptors(first, last, before);
        ForgetEpollDescriptors(first, last);
    }
    return result;
}

// closefrom closes inside the C library, past the close hook.
NETLAYER_HOOK void closefrom(int lowFd) {
    Epoch before = CurrentEpoch();
    real::closefrom(lowFd);
    if (lowFd >= 0) {
        ForgetDescriptors(static_cast<unsigned>(lowFd), ~0u, before);
        ForgetEpollDescriptors(static_cast<unsigned>(lowFd), ~0u);
    }
}

NETLAYER_HOOK int dup(int oldFd) {
    return ShareDuplicate(oldFd, real::dup(oldFd));
}

NETLAYER_HOOK int dup2(int oldFd, int newFd) {
    return ShareDuplicate(oldFd, real::dup2(oldFd, newFd));
}

NETLAYER_HOOK int dup3(int oldFd, int newFd, int flags) {
    return ShareDuplicate(oldFd, real::dup3(oldFd, newFd, flags));
}

NETLAYER_HOOK int socket(int domain, int type, int protocol) {
    int fd = real::socket(domain, type, protocol);
    if (fd >= 0 && !MayBeTcp(domain, type))
        NoteNotTcp(std::span<const int>(&fd, 1));
    else
        NoteCreated(fd);
    return fd;
}

// Programs make a pair for each transfer to wake their own loop (curl).
NETLAYER_HOOK int socketpair(int domain, int type, int protocol, int pair[2]) {
    int result = real::socketpair(domain, type, protocol, pair);
    if (result != 0)
        return result;
    if (!MayBeTcp(domain, type)) {
        NoteNotTcp(std::span<const int>(pair, 2));
        return result;
    }
    NoteCreated(pair[0]);
    NoteCreated(pair[1]);
    return result;
}

NETLAYER_HOOK int accept(int fd, sockaddr* addr, socklen_t* addrLen) {
    return NoteCreated(real::accept(fd, addr, addrLen));
}

NETLAYER_HOOK int accept4(int fd, sockaddr* addr, socklen_t* addrLen, int flags) {
    return NoteCreated(real::accept4(fd, addr, addrLen, flags));
}

NETLAYER_HOOK int poll(pollfd* fds, nfds_t nfds, int timeout) {
    return PollWithFilter(fds, nfds,
                          [&](bool now) { return real::poll(fds, nfds, now ? 0 : timeout); });
}

NETLAYER_HOOK int __poll_chk(pollfd* fds, nfds_t nfds, int timeout, size_t arraySize) {
    if (arraySize / sizeof *fds < nfds)
        __chk_fail();
    return poll(fds, nfds, timeout);
}

NETLAYER_HOOK int ppoll(pollfd* fds, nfds_t nfds, const timespec* timeout,
                        const sigset_t* sigmask) {
    static const timespec zero{};
    return PollWithFilter(fds, nfds, [&](bool now) {
        return real::ppoll(fds, nfds, now ? &zero : timeout, sigmask);
    });
}

NETLAYER_HOOK int __ppoll_chk(pollfd* fds, nfds_t nfds, const timespec* timeout,
                              const sigset_t* sigmask, size_t arraySize) {
    if (arraySize / sizeof *fds < nfds)
        __chk_fail();
    return ppoll(fds, nfds, timeout, sigmask);
}

NETLAYER_HOOK int select(int nfds, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds,
                         timeval* timeout) {
    return SelectWithFilter(nfds, readFds, writeFds, exceptFds, [&](bool now) {
        timeval zero{};
        return real::select(nfds, readFds, writeFds, exceptFds, now ? &zero : timeout);
    });
}

NETLAYER_HOOK int pselect(int nfds, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds,
                          const timespec* timeout, const sigset_t* sigmask) {
    static const timespec zero{};
    return SelectWithFilter(nfds, readFds, writeFds, exceptFds, [&](bool now) {
        return real::pselect(nfds, readFds, writeFds, exceptFds, now ? &zero : timeout, sigmask);
    });
}

NETLAYER_HOOK int epoll_ctl(int epfd, int op, int fd, epoll_event* event) {
    int result = real::epoll_ctl(epfd, op, fd, event);
    if (result == 0)
        RecordEpollControl(epfd, op, fd, event);
    return result;
}

NETLAYER_HOOK int epoll_wait(int epfd, epoll_event* events, int maxEvents, int timeout) {
    return EpollWaitWithFilter(epfd, events, maxEvents, [&](epoll_event* into, int max, bool now) {
        return real::epoll_wait(epfd, into, max, now ? 0 : timeout);
    });
}

NETLAYER_HOOK int epoll_pwait(int epfd, epoll_event* events, int maxEvents, int timeout,
                              const sigset_t* sigmask) {
    return EpollWaitWithFilter(epfd, events, maxEvents, [&](epoll_event* into, int max, bool now) {
        return real::epoll_pwait(epfd, into, max, now ? 0 : timeout, sigmask);
    });
}
