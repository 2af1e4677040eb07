/*
 * Declares C++ functions in netlayer::real with the same names and parameters as the C library's
 * socket, descriptor, stdio and waiting calls, so other code reaches the real call by qualifying
 * the name. Inside a namespace they have C++ linkage and do not clash with the C symbols of the
 * same name. Their definitions find those C symbols by name at first use.
 */
#pragma once

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

// The C library's own socket and descriptor calls, found behind this
// library with dlsym(RTLD_NEXT) at their first use.
namespace netlayer::real {

// Every call that hands bytes to a socket or descriptor, together with connect.
ssize_t send(int fd, const void* buf, size_t len, int flags);
ssize_t sendto(int fd, const void* buf, size_t len, int flags, const sockaddr* addr,
               socklen_t addrLen);
ssize_t sendmsg(int fd, const msghdr* msg, int flags);
int sendmmsg(int fd, mmsghdr* msgs, unsigned int count, int flags);
int connect(int fd, const sockaddr* addr, socklen_t addrLen);
ssize_t write(int fd, const void* buf, size_t count);
ssize_t writev(int fd, const iovec* iov, int iovcnt);

// The receiving calls, down to plain read and readv.
ssize_t recv(int fd, void* buf, size_t len, int flags);
ssize_t recvfrom(int fd, void* buf, size_t len, int flags, sockaddr* addr, socklen_t* addrLen);
ssize_t recvmsg(int fd, msghdr* msg, int flags);
ssize_t read(int fd, void* buf, size_t count);
ssize_t readv(int fd, const iovec* iov, int iovcnt);

// fclose, freopen, daemon and login_tty close or replace descriptors inside the C library.
int close(int fd);
int close_range(unsigned first, unsigned last, int flags);
// The only declaration here returning void, so it alone cannot report that no definition was
// found.
void closefrom(int lowFd);
int dup(int oldFd);
int dup2(int oldFd, int newFd);
int dup3(int oldFd, int newFd, int flags);
int socket(int domain, int type, int protocol);
int socketpair(int domain, int type, int protocol, int pair[2]);
int accept(int fd, sockaddr* addr, socklen_t* addrLen);
int accept4(int fd, sockaddr* addr, socklen_t* addrLen, int flags);
int fclose(FILE* stream);
FILE* freopen(const char* path, const char* mode, FILE* stream);
FILE* freopen64(const char* path, const char* mode, FILE* stream);
int daemon(int noChdir, int noClose);
int login_tty(int fd);

// The waiting calls, epoll included; timeouts and signal masks are passed through unchanged.
int poll(pollfd* fds, nfds_t nfds, int timeout);
int ppoll(pollfd* fds, nfds_t nfds, const timespec* timeout, const sigset_t* sigmask);
int select(int nfds, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds, timeval* timeout);
int pselect(int nfds, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds, const timespec* timeout,
            const sigset_t* sigmask);
int epoll_ctl(int epfd, int op, int fd, epoll_event* event);
int epoll_wait(int epfd, epoll_event* events, int maxEvents, int timeout);
int epoll_pwait(int epfd, epoll_event* events, int maxEvents, int timeout, const sigset_t* sigmask);

} // namespace netlayer::real
