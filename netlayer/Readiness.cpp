#include "netlayer/Readiness.h"

#include "netlayer/AfterFork.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <mutex>
#include <new>

namespace netlayer {
namespace {

using Registrations = std::map<int, epoll_event>;

// There from the start, so that a forked child can free it without
// allocating (ResetEpollAfterFork).
constinit std::mutex epollLock;

std::map<int, Registrations>& EpollInstances() {
    static auto* instances = new std::map<int, Registrations>;
    return *instances;
}

std::atomic<bool> anyEpoll{false};

// Whether a map holds a key from `from` to `to`.
template <typename Map> bool HoldsAnyOf(const Map& map, int from, int to) {
    auto it = map.lower_bound(from);
    return it != map.end() && it->first <= to;
}

// Whether closing the descriptors from `from` to `to` changes any entry.
bool AnyEntryOf(const std::map<int, Registrations>& instances, int from, int to) {
    if (HoldsAnyOf(instances, from, to))
        return true;
    return std::any_of(instances.begin(), instances.end(),
                       [&](const auto& instance) { return HoldsAnyOf(instance.second, from, to); });
}

void Silence(Registrations& registered, int from, int to) {
    for (auto it = registered.lower_bound(from); it != registered.end() && it->first <= to; ++it)
        it->second.events = 0;
}

// In a child that may not free, closed descriptors' entries stay, with no
// events, which DueEpollEvents passes over; a closed instance's entries all
// go silent.
void SilenceClosed(std::map<int, Registrations>& instances, int from, int to) {
    for (auto& [epfd, registered] : instances) {
        bool closedInstance = epfd >= from && epfd <= to;
        Silence(registered, closedInstance ? INT_MIN : from, closedInstance ? INT_MAX : to);
    }
}

} // namespace

void RecordEpollControl(int epfd, int op, int fd, const epoll_event* event) {
    std::lock_guard lock(epollLock);
    try {
        Registrations& registered = EpollInstances()[epfd];
        if (op == EPOLL_CTL_DEL)
            registered.erase(fd);
        else if (event)
            registered[fd] = *event;
        anyEpoll.store(true, std::memory_order_release);
    } catch (const std::bad_alloc&) {
        // Unrecorded, the socket is only reported when the kernel has data.
    }
}

void ForgetEpollDescriptor(int fd) {
    ForgetEpollDescriptors(static_cast<unsigned>(fd), static_cast<unsigned>(fd));
}

void ForgetEpollDescriptors(unsigned first, unsigned last) {
    if (!anyEpoll.load(std::memory_order_acquire) || first > last ||
        first > static_cast<unsigned>(INT_MAX))
        return;
    int from = static_cast<int>(first);
    int to = static_cast<int>(std::min(last, static_cast<unsigned>(INT_MAX)));
    std::lock_guard lock(epollLock);
    auto& instances = EpollInstances();
    // The kernel is asked who this process is only when an entry would change:
    // most closes are of descriptors no epoll instance holds.
    if (!AnyEntryOf(instances, from, to) || InParentsMemory())
        return;
    if (FreeingHeld()) {
        SilenceClosed(instances, from, to);
        return;
    }
    auto eraseRange = [from, to](auto& map) {
        map.erase(map.lower_bound(from), map.upper_bound(to));
    };
    eraseRange(instances);
    for (auto& [epfd, registered] : instances)
        eraseRange(registered);
}

void ResetEpollAfterFork() {
    new (&epollLock) std::mutex;
}

namespace detail {

std::vector<epoll_event> DueEpollEvents(int epfd, int maxEvents) {
    std::vector<epoll_event> candidates;
    if (!anyEpoll.load(std::memory_order_acquire))
        return candidates;
    std::vector<int> fds;
    {
        std::lock_guard lock(epollLock);
        auto instance = EpollInstances().find(epfd);
        if (instance == EpollInstances().end())
            return candidates;
        for (const auto& [fd, event] : instance->second)
            if (event.events & (EPOLLIN | EPOLLRDNORM)) {
                fds.push_back(fd);
                candidates.push_back(event);
            }
    }
    std::vector<epoll_event> due;
    for (std::size_t i = 0; i < fds.size() && static_cast<int>(due.size()) < maxEvents; ++i)
        if (ReadableWithoutNetwork(fds[i])) {
            epoll_event event = candidates[i];
            event.events &= EPOLLIN | EPOLLRDNORM;
            due.push_back(event);
        }
    return due;
}

} // namespace detail

} // namespace netlayer
