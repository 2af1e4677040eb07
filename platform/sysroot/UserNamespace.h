#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

// Who a process is on this machine. In a user namespace of its own
// (`unshare -r`, a sandboxed browser) a program's uid 0 is the uid of the
// user who made the namespace: that user's, never root's. Header only and
// libc only, so the preload provider, which links nothing of the platform,
// uses the same reading.
namespace platform {

namespace detail {
constexpr uid_t kOverflowUid = 65534;
constexpr std::size_t kUidMapLimit = 4096;

// /proc/self/uid_map ("inside outside count" per line), NUL-ended; false
// when it cannot be read.
inline bool ReadUidMap(char (&map)[kUidMapLimit]) {
    int fd = ::open("/proc/self/uid_map", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t length = ::read(fd, map, sizeof map - 1);
    ::close(fd);
    if (length <= 0)
        return false;
    map[length] = '\0';
    return true;
}

// uid through the map's lines; the overflow uid when none holds it.
inline uid_t MapUid(const char* map, uid_t uid) {
    for (const char* line = map; *line;) {
        char* end = nullptr;
        unsigned long inside = std::strtoul(line, &end, 10);
        unsigned long outside = std::strtoul(end, &end, 10);
        unsigned long count = std::strtoul(end, &end, 10);
        if (end == line)
            break;
        if (uid >= inside && uid - inside < count)
            return static_cast<uid_t>(outside + (uid - inside));
        while (*end && *end != '\n')
            ++end;
        line = *end ? end + 1 : end;
    }
    return kOverflowUid;
}
} // namespace detail

// The uid as the machine's own user namespace knows it: the process's uid
// map read from /proc/self/uid_map (the machine's namespace maps every uid
// onto itself). A uid the map does not hold, or a map that cannot be read,
// is the overflow uid 65534 (nobody). A namespace inside another one maps
// onto its parent's uids only: a uid 0 there is still no uid of the
// machine's namespace, and such a process is never taken for root
// (InMachineUserNamespace is false).
inline uid_t UidInParentNamespace(uid_t uid) {
    char map[detail::kUidMapLimit];
    return detail::ReadUidMap(map) ? detail::MapUid(map, uid) : detail::kOverflowUid;
}

// The process is in the machine's own user namespace: its map holds every
// uid onto itself, which no namespace a user makes can (it maps the uids
// its maker has, one for an unprivileged user). Read again in another
// process or with another uid: a process that enters a namespace of its
// own changes its uid. realUid: the process's getuid(), when the caller
// has just asked for it.
inline bool InMachineUserNamespace(uid_t realUid) {
    static std::atomic<long long> readFor{-1};
    static std::atomic<bool> machines{false};
    long long uid = static_cast<long long>(::getpid()) << 32 | realUid;
    if (readFor.load(std::memory_order_acquire) != uid) {
        char map[detail::kUidMapLimit];
        machines.store(detail::ReadUidMap(map) && detail::MapUid(map, 0) == 0 &&
                           detail::MapUid(map, 4294967294u) == 4294967294u,
                       std::memory_order_relaxed);
        readFor.store(uid, std::memory_order_release);
    }
    return machines.load(std::memory_order_relaxed);
}

inline bool InMachineUserNamespace() {
    return InMachineUserNamespace(::getuid());
}

// The uid as the machine knows it; in a namespace of a namespace, at
// least never root's.
// inMachineNamespace: InMachineUserNamespace(), asked once for several uids.
inline uid_t MachineUid(uid_t uid, bool inMachineNamespace) {
    if (inMachineNamespace)
        return uid;
    uid_t outside = UidInParentNamespace(uid);
    return outside == 0 ? 65534 : outside;
}

inline uid_t MachineUid(uid_t uid) {
    return MachineUid(uid, InMachineUserNamespace());
}

// The process's real and effective uids as the machine knows them, taken
// together: a caller that needs both (who the session is, whose names it
// uses, whether it may make root's folders) asks the kernel once for each.
struct MachineIds {
    uid_t uid;
    uid_t euid;
};

inline MachineIds OwnMachineIds() {
    const uid_t uid = ::getuid(), euid = ::geteuid();
    const bool machines = InMachineUserNamespace(uid);
    return {MachineUid(uid, machines), MachineUid(euid, machines)};
}

} // namespace platform
