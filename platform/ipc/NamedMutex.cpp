/*
 * Implements the named mutex in two layers: an in-process recursive claim (mutex_, released_,
 * owner_, depth_) decides which thread of this process may go for the lock, and an flock on the
 * lock file keeps other processes out. Only the call that takes the depth from 0 to 1 touches the
 * flock, and only the Unlock that brings it back to 0 releases it; the levels in between just
 * count. Every entry point first calls ForgetParentsState, so a forked child reopens its own
 * descriptor and drops the inherited ownership. When the flock cannot be had, ReleaseLocal gives
 * up the local claim so other threads may try.
 */
#include "platform/ipc/NamedMutex.h"

#include "platform/ipc/ForkGeneration.h"
#include "platform/sysroot/SystemRoot.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace platform::ipc {
namespace {

// Retries only when a signal interrupted the call; on any other failure errno is left for the
// caller, and TryLockFor tests it for EWOULDBLOCK.
bool Flock(int fd, int operation) {
    int rc;
    do
        rc = ::flock(fd, operation);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Opens the lock file, creating it mode 0644 when it is missing; never
// through a link.
int OpenLockFile(const std::string& path) {
    return OpenSharedFile(path, O_RDONLY | O_NOFOLLOW, 0644);
}

// Between two tries of a held lock (flock has no time-out of its own).
constexpr auto kRetryPause = std::chrono::milliseconds(20);

} // namespace

NamedMutex::NamedMutex(const std::string& name, NameScope scope) {
    // A name containing '/' would reach into another directory, so it must be one plain path
    // component.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "invalid mutex name \"" + name + "\"");
    path_ = NamesDir(scope) + name + ".lock";
    // Recorded so that ForgetParentsState can tell when it is running in a forked child.
    generation_ = detail::ForkGeneration();
    fd_.Reset(OpenLockFile(path_));
    if (fd_.Get() < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open mutex " + path_);
}

// The parent's lock file description is shared with the parent (its lock
// would be ours) and the owning thread does not exist here.
void NamedMutex::ForgetParentsState() {
    if (generation_ == detail::ForkGeneration())
        return;
    generation_ = detail::ForkGeneration();
    fd_.Reset(OpenLockFile(path_));
    owner_ = {};
    depth_ = 0;
}

NamedMutex::~NamedMutex() = default;

int NamedMutex::AcquireLocal(bool wait) {
    std::unique_lock lock(mutex_);
    ForgetParentsState();
    auto self = std::this_thread::get_id();
    // Re-entry by the owning thread only counts; a result above 1 tells the caller the flock is
    // already held.
    if (depth_ > 0 && owner_ == self)
        return ++depth_;
    if (wait)
        released_.wait(lock, [this] { return depth_ == 0; });
    else if (depth_ != 0)
        return 0;
    owner_ = self;
    return depth_ = 1;
}

int NamedMutex::AcquireLocalBy(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    ForgetParentsState();
    auto self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == self)
        return ++depth_;
    // wait_until gives false when the deadline passes with another thread still holding the claim;
    // 0 then makes TryLockFor give up without touching the file.
    if (!released_.wait_until(lock, deadline, [this] { return depth_ == 0; }))
        return 0;
    owner_ = self;
    return depth_ = 1;
}

void NamedMutex::ReleaseLocal() {
    {
        std::lock_guard lock(mutex_);
        // Clears the whole depth rather than one level, because it runs only when this thread's
        // claim ends: the flock failed or the last Unlock.
        depth_ = 0;
        owner_ = {};
    }
    released_.notify_one();
}

void NamedMutex::Lock() {
    if (AcquireLocal(true) > 1)
        return;
    // The local claim is held while this blocks, so other threads of this process wait on
    // released_ rather than on the file.
    if (!Flock(fd_.Get(), LOCK_EX)) {
        ReleaseLocal();
        throw std::system_error(errno, std::generic_category(), "cannot lock mutex");
    }
}

bool NamedMutex::TryLock() {
    int depth = AcquireLocal(false);
    if (depth == 0)
        return false;
    if (depth > 1)
        return true;
    if (Flock(fd_.Get(), LOCK_EX | LOCK_NB))
        return true;
    ReleaseLocal();
    return false;
}

bool NamedMutex::TryLockFor(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int depth = AcquireLocalBy(deadline);
    if (depth == 0)
        return false;
    if (depth > 1)
        return true;
    // Polls every kRetryPause and trims the last pause to the time left; with the claim taken at
    // once and a 50 ms timeout, the tries come at about 0, 20, 40 and 50 ms.
    for (;;) {
        if (Flock(fd_.Get(), LOCK_EX | LOCK_NB))
            return true;
        auto now = std::chrono::steady_clock::now();
        // Any error other than a lock held elsewhere ends the loop at once.
        if (errno != EWOULDBLOCK || now >= deadline)
            break;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kRetryPause, deadline - now));
    }
    ReleaseLocal();
    return false;
}

bool NamedMutex::Unlock() {
    std::unique_lock lock(mutex_);
    ForgetParentsState();
    // After a fork this also refuses, as ForgetParentsState has just cleared the ownership.
    if (depth_ == 0 || owner_ != std::this_thread::get_id())
        return false;
    if (--depth_ > 0)
        return true;
    Flock(fd_.Get(), LOCK_UN);
    // ReleaseLocal locks mutex_ itself, and std::mutex is not recursive, so it must be unlocked
    // first.
    lock.unlock();
    ReleaseLocal();
    return true;
}

} // namespace platform::ipc
