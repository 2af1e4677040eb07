#pragma once

#include "netlayer/SocketState.h"

#include <cstdint>
#include <memory>
#include <span>

// Which descriptors are TCP sockets, and their state. A descriptor is
// classified at its first use (or when it is made by dup) and the answer
// kept until the number is closed, replaced or made anew, which the hooks
// report here: close, close_range, closefrom, dup2 and dup3 onto it, socket
// and accept, and the C library's calls that close or replace descriptors
// inside it (fclose, freopen, daemon, login_tty). A use costs no system call.
namespace netlayer {

// Counts the hooked calls that gave a number a new descriptor (socket,
// socketpair, accept, dup*). A call that closes takes it before the real
// close: the real close frees the number, another thread may get it for a
// new socket and use it before the closing call forgets what it closed, and
// that new socket's state must stay.
using Epoch = std::uint64_t;
Epoch CurrentEpoch();

// The state of the TCP socket behind fd; null for anything else (Unix and
// UDP sockets, files, pipes, closed descriptors).
std::shared_ptr<SocketState> TcpSocketState(int fd);

// fd was just given a new descriptor: what was known of the number goes.
void NoteNewDescriptor(int fd);

// The descriptors were just made and are no TCP sockets (a Unix socket
// pair, a datagram socket): forgotten, and known without asking the kernel,
// unless a slot still holds a state (a child in its parent's memory or one
// that may not free closed it): that one is classified at its use.
void NoteNotTcp(std::span<const int> fds);

// Forgets what is known about fd, about to be closed.
void ForgetDescriptor(int fd);
// Forgets what is known about the descriptors from first to last, closed or
// replaced by a call that began at `since`, except the numbers a hooked call
// gave a new descriptor after that.
void ForgetDescriptors(unsigned first, unsigned last, Epoch since);

// newFd was made a duplicate of oldFd: it shares oldFd's socket state, which
// so outlives the close of oldFd.
void ShareDescriptor(int oldFd, int newFd);

// After fork: locks held by threads that do not exist in the child are
// made free again.
void ResetTableAfterFork();

} // namespace netlayer
