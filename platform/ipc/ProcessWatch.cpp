#include "platform/ipc/ProcessWatch.h"

#include "platform/ipc/ForkGeneration.h"
#include "platform/process/Process.h"
#include "platform/sysroot/DescriptorIo.h"

#include <cerrno>
#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace platform::ipc::process_watch {
namespace {

// More watched processes than this and the oldest knowledge is dropped.
constexpr std::size_t kMaxWatched = 256;

struct ProcessFacts {
    bool ended = false; // zombie or dead
    std::uint64_t startTime = 0;
};

std::optional<ProcessFacts> ReadFacts(pid_t pid) {
    auto stat = ReadProcessStat(pid);
    if (!stat)
        return std::nullopt;
    ProcessFacts facts;
    facts.ended = stat->state == 'Z' || stat->state == 'X';
    facts.startTime = stat->startTime;
    return facts;
}

bool ExistsBySignal(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The slow, always-available answer.
bool CheckNow(pid_t pid, std::uint64_t startTime) {
    if (!ExistsBySignal(pid))
        return false;
    auto facts = ReadFacts(pid);
    if (!facts)
        return true; // /proc hidden from us: the signal test has to do
    return !facts->ended && (startTime == 0 || facts->startTime == startTime);
}

struct Watch {
    Descriptor pidfd;
    std::uint64_t startTime;
};

std::mutex watchesMutex;
std::map<pid_t, Watch> watches;
unsigned watchesForkGeneration = 0; // fork generation the watches were made in

// Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int PidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool PidfdEnded(int pidfd) {
    pollfd fd{pidfd, POLLIN, 0};
    return ::poll(&fd, 1, 0) != 0;
}

void ForgetWatch(std::map<pid_t, Watch>::iterator it) {
    watches.erase(it);
}

} // namespace

std::uint64_t StartTime(pid_t pid) {
    auto facts = ReadFacts(pid);
    return facts ? facts->startTime : 0;
}

bool IsAlive(pid_t pid, std::uint64_t startTime) {
    if (pid <= 0)
        return false;
    std::lock_guard lock(watchesMutex);
    if (watchesForkGeneration != detail::ForkGeneration()) {
        // Inherited through fork: our own copies of the parent's pidfds.
        while (!watches.empty())
            ForgetWatch(watches.begin());
        watchesForkGeneration = detail::ForkGeneration();
    }
    if (auto it = watches.find(pid); it != watches.end()) {
        if (!PidfdEnded(it->second.pidfd.Get()) && it->second.startTime == startTime)
            return true;
        bool sameIncarnation = it->second.startTime == startTime;
        ForgetWatch(it);
        if (sameIncarnation)
            return false;
    }
    Descriptor pidfd(PidfdOpen(pid));
    if (pidfd.Get() < 0)
        return errno == ESRCH ? false : CheckNow(pid, startTime);
    // Confirmed after the pidfd pins the process, so a pid reused in
    // between is not mistaken for the registered one.
    if (!CheckNow(pid, startTime) || PidfdEnded(pidfd.Get()))
        return false;
    if (watches.size() >= kMaxWatched)
        ForgetWatch(watches.begin());
    watches[pid] = Watch{std::move(pidfd), startTime};
    return true;
}

} // namespace platform::ipc::process_watch
