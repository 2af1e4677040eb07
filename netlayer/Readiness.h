#pragma once

#include <poll.h>
#include <sys/epoll.h>
#include <sys/select.h>

// Waiting calls see a socket as readable when the filter has bytes or the
// end of data to hand out that the kernel knows nothing about. Out of
// memory they simply wait as the C library does.
namespace netlayer {

// poll and ppoll: waits with realPoll (called with a zero timeout when
// something is already due) and adds the due descriptors.
template <typename RealPoll> int PollWithFilter(pollfd* fds, nfds_t nfds, RealPoll realPoll);

// select and pselect, the same way.
template <typename RealSelect>
int SelectWithFilter(int nfds, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds,
                     RealSelect realSelect);

// Remembers what a program registered with an epoll instance.
void RecordEpollControl(int epfd, int op, int fd, const epoll_event* event);
// Forgets a closed descriptor as an epoll instance and as a registered one.
void ForgetEpollDescriptor(int fd);
// The same for every descriptor from first to last.
void ForgetEpollDescriptors(unsigned first, unsigned last);
// After fork: the lock a thread of the parent may have held is free again.
void ResetEpollAfterFork();

// epoll_wait and epoll_pwait.
template <typename RealWait>
int EpollWaitWithFilter(int epfd, epoll_event* events, int maxEvents, RealWait realWait);

} // namespace netlayer

#include "netlayer/Readiness.inl"
