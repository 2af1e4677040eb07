/*
 * Forwards each function in netlayer::real to the C library's definition of the same name, found
 * with dlsym(RTLD_NEXT) and kept in an atomic cache that belongs to that one function. The
 * NETLAYER_FORWARD macro writes most of them. freopen, freopen64 and closefrom are written out by
 * hand because their failure is not -1: it is a null stream, or nothing at all for a void call.
 * Each wrapper loads its cache, looks the symbol up while the cache is still null, and calls
 * through the pointer with its arguments unchanged.
 */
#include "netlayer/RealCalls.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>

namespace netlayer::real {
namespace {

// Looks the next definition of a symbol up once and keeps it. A call that
// finds nothing (a C library without it) fails with ENOSYS.
template <typename Fn> Fn Next(std::atomic<void*>& cache, const char* name) {
    // Once a pointer is cached, dlsym is not called again. Two threads that both find the cache
    // null both look the symbol up and store what they found, so that race costs only a second
    // lookup.
    void* fn = cache.load(std::memory_order_acquire);
    if (!fn) {
        // RTLD_NEXT searches only the objects loaded after the one holding this code, so a
        // definition of the same name in this library itself is passed over.
        fn = ::dlsym(RTLD_NEXT, name);
        // A null result is stored as well, which leaves the cache null: the next call asks dlsym
        // again instead of remembering that nothing was found.
        cache.store(fn, std::memory_order_release);
    }
    // The void* from dlsym is converted to the function-pointer type Fn. Null stays null, and each
    // caller tests for it before calling.
    return reinterpret_cast<Fn>(fn);
}

} // namespace

// #name turns the function name into the string dlsym searches for. ret(*) params builds the
// pointer type from the parenthesised parameter list, and fn args passes the parenthesised
// argument list through. Every expansion gets its own static cache, so each symbol is looked up
// separately.
#define NETLAYER_FORWARD(ret, name, params, args)                                                  \
    ret name params {                                                                              \
        static std::atomic<void*> cache{nullptr};                                                  \
        auto fn = Next<ret(*) params>(cache, #name);                                               \
        if (!fn) {                                                                                 \
            errno = ENOSYS;                                                                        \
            return -1;                                                                             \
        }                                                                                          \
        return fn args;                                                                            \
    }

// -1 is the error return of every call forwarded by this macro, so a missing definition looks to
// callers like an ordinary failure with errno set to ENOSYS.
NETLAYER_FORWARD(ssize_t, send, (int fd, const void* buf, size_t len, int flags),
                 (fd, buf, len, flags))
NETLAYER_FORWARD(ssize_t, sendto,
                 (int fd, const void* buf, size_t len, int flags, const sockaddr* addr,
                  socklen_t addrLen),
                 (fd, buf, len, flags, addr, addrLen))
NETLAYER_FORWARD(ssize_t, sendmsg, (int fd, const msghdr* msg, int flags), (fd, msg, flags))
NETLAYER_FORWARD(int, sendmmsg, (int fd, mmsghdr* msgs, unsigned int count, int flags),
                 (fd, msgs, count, flags))
NETLAYER_FORWARD(int, connect, (int fd, const sockaddr* addr, socklen_t addrLen),
                 (fd, addr, addrLen))
NETLAYER_FORWARD(ssize_t, write, (int fd, const void* buf, size_t count), (fd, buf, count))
NETLAYER_FORWARD(ssize_t, writev, (int fd, const iovec* iov, int iovcnt), (fd, iov, iovcnt))
NETLAYER_FORWARD(ssize_t, recv, (int fd, void* buf, size_t len, int flags), (fd, buf, len, flags))
NETLAYER_FORWARD(ssize_t, recvfrom,
                 (int fd, void* buf, size_t len, int flags, sockaddr* addr, socklen_t* addrLen),
                 (fd, buf, len, flags, addr, addrLen))
NETLAYER_FORWARD(ssize_t, recvmsg, (int fd, msghdr* msg, int flags), (fd, msg, flags))
NETLAYER_FORWARD(ssize_t, read, (int fd, void* buf, size_t count), (fd, buf, count))
NETLAYER_FORWARD(ssize_t, readv, (int fd, const iovec* iov, int iovcnt), (fd, iov, iovcnt))
NETLAYER_FORWARD(int, close, (int fd), (fd))
NETLAYER_FORWARD(int, close_range, (unsigned first, unsigned last, int flags), (first, last, flags))
NETLAYER_FORWARD(int, dup, (int oldFd), (oldFd))
NETLAYER_FORWARD(int, dup2, (int oldFd, int newFd), (oldFd, newFd))
NETLAYER_FORWARD(int, dup3, (int oldFd, int newFd, int flags), (oldFd, newFd, flags))
NETLAYER_FORWARD(int, socket, (int domain, int type, int protocol), (domain, type, protocol))
NETLAYER_FORWARD(int, socketpair, (int domain, int type, int protocol, int pair[2]),
                 (domain, type, protocol, pair))
NETLAYER_FORWARD(int, accept, (int fd, sockaddr* addr, socklen_t* addrLen), (fd, addr, addrLen))
NETLAYER_FORWARD(int, accept4, (int fd, sockaddr* addr, socklen_t* addrLen, int flags),
                 (fd, addr, addrLen, flags))
NETLAYER_FORWARD(int, fclose, (FILE * stream), (stream))
NETLAYER_FORWARD(int, daemon, (int noChdir, int noClose), (noChdir, noClose))
NETLAYER_FORWARD(int, login_tty, (int fd), (fd))
NETLAYER_FORWARD(int, poll, (pollfd * fds, nfds_t nfds, int timeout), (fds, nfds, timeout))
NETLAYER_FORWARD(int, ppoll,
                 (pollfd * fds, nfds_t nfds, const timespec* timeout, const sigset_t* sigmask),
                 (fds, nfds, timeout, sigmask))
NETLAYER_FORWARD(int, select,
                 (int nfds, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds, timeval* timeout),
                 (nfds, readFds, writeFds, exceptFds, timeout))
NETLAYER_FORWARD(int, pselect,
                 (int nfds, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds,
                  const timespec* timeout, const sigset_t* sigmask),
                 (nfds, readFds, writeFds, exceptFds, timeout, sigmask))
NETLAYER_FORWARD(int, epoll_ctl, (int epfd, int op, int fd, epoll_event* event),
                 (epfd, op, fd, event))
NETLAYER_FORWARD(int, epoll_wait, (int epfd, epoll_event* events, int maxEvents, int timeout),
                 (epfd, events, maxEvents, timeout))
NETLAYER_FORWARD(int, epoll_pwait,
                 (int epfd, epoll_event* events, int maxEvents, int timeout,
                  const sigset_t* sigmask),
                 (epfd, events, maxEvents, timeout, sigmask))

#undef NETLAYER_FORWARD

namespace {

// Shared by freopen and freopen64. They differ only in the symbol name, and each passes its own
// cache so that the two names are resolved separately.
FILE* Reopen(std::atomic<void*>& cache, const char* name, const char* path, const char* mode,
             FILE* stream) {
    auto fn = Next<FILE* (*)(const char*, const char*, FILE*)>(cache, name);
    if (!fn) {
        // A null stream is freopen's own failure value, so ENOSYS is reported the same way the C
        // library reports its errors.
        errno = ENOSYS;
        return nullptr;
    }
    return fn(path, mode, stream);
}

} // namespace

FILE* freopen(const char* path, const char* mode, FILE* stream) {
    static std::atomic<void*> cache{nullptr};
    return Reopen(cache, "freopen", path, mode, stream);
}

// Looked up under its own name, with its own cache, because dlsym resolves each name separately.
FILE* freopen64(const char* path, const char* mode, FILE* stream) {
    static std::atomic<void*> cache{nullptr};
    return Reopen(cache, "freopen64", path, mode, stream);
}

// closefrom returns nothing, so when no definition is found the call does nothing and leaves errno
// as it was.
void closefrom(int lowFd) {
    static std::atomic<void*> cache{nullptr};
    if (auto fn = Next<void (*)(int)>(cache, "closefrom"))
        fn(lowFd);
}

} // namespace netlayer::real
