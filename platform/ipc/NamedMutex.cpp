#include "platform/ipc/NamedMutex.h"

#include "platform/ipc/ForkGeneration.h"
#include "platform/sysroot/SystemRoot.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace platform::ipc {
namespace {

bool Flock(int fd, int operation) {
    int rc;
    do
        rc = ::flock(fd, operation);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

NamedMutex::NamedMutex(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "invalid mutex name \"" + name + "\"");
    path_ = SessionRuntimeDir() + name + ".lock";
    generation_ = detail::ForkGeneration();
    fd_ = OpenSharedFile(path_, O_RDONLY | O_NOFOLLOW);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open mutex " + path_);
}

// The parent's lock file description is shared with the parent (its lock
// would be ours) and the owning thread does not exist here.
void NamedMutex::ForgetParentsState() {
    if (generation_ == detail::ForkGeneration())
        return;
    generation_ = detail::ForkGeneration();
    ::close(fd_);
    fd_ = OpenSharedFile(path_, O_RDONLY | O_NOFOLLOW);
    owner_ = {};
    depth_ = 0;
}

NamedMutex::~NamedMutex() {
    ::close(fd_);
}

int NamedMutex::AcquireLocal(bool wait) {
    std::unique_lock lock(mutex_);
    ForgetParentsState();
    auto self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == self)
        return ++depth_;
    if (wait)
        released_.wait(lock, [this] { return depth_ == 0; });
    else if (depth_ != 0)
        return 0;
    owner_ = self;
    return depth_ = 1;
}

void NamedMutex::ReleaseLocal() {
    {
        std::lock_guard lock(mutex_);
        depth_ = 0;
        owner_ = {};
    }
    released_.notify_one();
}

void NamedMutex::Lock() {
    if (AcquireLocal(true) > 1)
        return;
    if (!Flock(fd_, LOCK_EX)) {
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
    if (Flock(fd_, LOCK_EX | LOCK_NB))
        return true;
    ReleaseLocal();
    return false;
}

bool NamedMutex::Unlock() {
    std::unique_lock lock(mutex_);
    ForgetParentsState();
    if (depth_ == 0 || owner_ != std::this_thread::get_id())
        return false;
    if (--depth_ > 0)
        return true;
    Flock(fd_, LOCK_UN);
    lock.unlock();
    ReleaseLocal();
    return true;
}

} // namespace platform::ipc
