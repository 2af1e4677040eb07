#pragma once

#include "netlayer/FilteredIo.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

namespace netlayer {

namespace detail {

// Registered descriptors of epfd whose next receive needs no network, as the
// events a wait reports for them.
std::vector<epoll_event> DueEpollEvents(int epfd, int maxEvents);

inline bool FilterActive() {
    return LoadedFilter() && !InsideFilter();
}

constexpr short kPollReadable = POLLIN | POLLRDNORM;

} // namespace detail

template <typename RealPoll> int PollWithFilter(pollfd* fds, nfds_t nfds, RealPoll realPoll) {
    if (!detail::FilterActive())
        return realPoll(false);
    std::vector<nfds_t> due;
    try {
        for (nfds_t i = 0; i < nfds; ++i)
            if ((fds[i].events & detail::kPollReadable) && ReadableWithoutNetwork(fds[i].fd))
                due.push_back(i);
    } catch (const std::bad_alloc&) {
        return realPoll(false);
    }
    if (due.empty())
        return realPoll(false);
    int savedErrno = errno;
    if (realPoll(true) < 0)
        for (nfds_t i = 0; i < nfds; ++i)
            fds[i].revents = 0;
    errno = savedErrno;
    for (nfds_t i : due)
        fds[i].revents |= fds[i].events & detail::kPollReadable;
    int ready = 0;
    for (nfds_t i = 0; i < nfds; ++i)
        ready += fds[i].revents != 0;
    return ready;
}

template <typename RealSelect>
int SelectWithFilter(int nfds, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds,
                     RealSelect realSelect) {
    if (!detail::FilterActive())
        return realSelect(false);
    std::vector<int> due;
    try {
        for (int fd = 0; readFds && fd < nfds; ++fd)
            if (FD_ISSET(fd, readFds) && ReadableWithoutNetwork(fd))
                due.push_back(fd);
    } catch (const std::bad_alloc&) {
        return realSelect(false);
    }
    if (due.empty())
        return realSelect(false);
    int savedErrno = errno;
    bool failed = realSelect(true) < 0;
    errno = savedErrno;
    int ready = 0;
    for (fd_set* set : {readFds, writeFds, exceptFds}) {
        if (!set)
            continue;
        for (int fd = 0; fd < nfds; ++fd) {
            if (failed)
                FD_CLR(fd, set);
            if (set == readFds && std::find(due.begin(), due.end(), fd) != due.end())
                FD_SET(fd, set);
            ready += FD_ISSET(fd, set) ? 1 : 0;
        }
    }
    return ready;
}

template <typename RealWait>
int EpollWaitWithFilter(int epfd, epoll_event* events, int maxEvents, RealWait realWait) {
    if (!detail::FilterActive() || maxEvents <= 0)
        return realWait(events, maxEvents, false);
    std::vector<epoll_event> due;
    try {
        due = detail::DueEpollEvents(epfd, maxEvents);
    } catch (const std::bad_alloc&) {
        return realWait(events, maxEvents, false);
    }
    if (due.empty())
        return realWait(events, maxEvents, false);
    int count = static_cast<int>(due.size());
    std::copy(due.begin(), due.end(), events);
    int savedErrno = errno;
    int more = count < maxEvents ? realWait(events + count, maxEvents - count, true) : 0;
    errno = savedErrno;
    for (int i = 0; i < more; ++i) {
        epoll_event& event = events[count + i];
        auto same = std::find_if(events, events + count, [&](const epoll_event& mine) {
            return mine.data.u64 == event.data.u64;
        });
        if (same != events + count)
            same->events |= event.events;
        else
            events[count++] = event;
    }
    return count;
}

} // namespace netlayer
