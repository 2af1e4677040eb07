#include "platform/shm/SharedMemory.h"

#include "platform/sysroot/SystemRoot.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// Lifetime: every holder keeps a shared flock on "<runtime>/shm.<name>.holders";
// Open and Close run under an exclusive flock on "<runtime>/shm.<name>.guard".
// Whoever can take the holders lock exclusively is alone: an opener then
// starts a fresh block, a closer removes it. Locks die with their process, so
// a crashed holder never keeps a block alive.
namespace platform {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what, int err) {
    throw std::system_error(err, std::generic_category(),
                            "shared memory \"" + name + "\": " + what);
}

// Lock files live in the shared runtime folder (sticky, world-writable):
// open an existing one without O_CREAT, which fs.protected_regular refuses
// for another user's file.
int OpenLockFile(const std::string& name, const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno != ENOENT)
            Fail(name, "cannot open " + path, errno);
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::fchmod(fd, 0666);
            return fd;
        }
        if (errno != EEXIST)
            Fail(name, "cannot create " + path, errno);
    }
    Fail(name, "cannot open " + path, EAGAIN);
}

void Lock(int fd, int operation) {
    while (::flock(fd, operation) != 0 && errno == EINTR) {
    }
}

class GuardLock {
public:
    GuardLock(const std::string& name, const std::string& path) : fd_(OpenLockFile(name, path)) {
        Lock(fd_, LOCK_EX);
    }
    ~GuardLock() { ::close(fd_); }
    GuardLock(const GuardLock&) = delete;
    GuardLock& operator=(const GuardLock&) = delete;

private:
    int fd_;
};

std::string LockPath(const std::string& name, const char* kind) {
    return SessionRuntimeDir() + "shm." + name + "." + kind;
}

bool NoOtherHolder(int holderFd) {
    return ::flock(holderFd, LOCK_EX | LOCK_NB) == 0;
}

std::size_t ObjectSize(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

int CreateObject(const std::string& name, const std::string& posixName, std::size_t size) {
    int fd = ::shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        Fail(name, "cannot create " + posixName, errno);
    ::fchmod(fd, 0666);
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        int err = errno;
        ::close(fd);
        ::shm_unlink(posixName.c_str());
        Fail(name, "cannot size " + posixName, err);
    }
    return fd;
}

// Alone: any object left behind belongs to a crashed run. One of the right
// size is reused (it may belong to another user and not be removable) and
// zero-filled after mapping; any other is replaced.
int FreshObject(const std::string& name, const std::string& posixName, std::size_t size,
                bool& mustZeroFill) {
    mustZeroFill = false;
    int fd = ::shm_open(posixName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd >= 0 && ObjectSize(fd) == size) {
        mustZeroFill = true;
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
        if (::shm_unlink(posixName.c_str()) != 0)
            Fail(name, "cannot remove " + posixName + " of a wrong size left by a crashed run",
                 errno);
    }
    return CreateObject(name, posixName, size);
}

int SharedObject(const std::string& name, const std::string& posixName, std::size_t size,
                 bool& created) {
    int fd = ::shm_open(posixName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0 && errno == ENOENT) {
        created = true;
        return CreateObject(name, posixName, size);
    }
    if (fd < 0)
        Fail(name, "cannot open " + posixName, errno);
    std::size_t actual = ObjectSize(fd);
    if (actual != size) {
        ::close(fd);
        Fail(name,
             posixName + " has " + std::to_string(actual) + " bytes, not " + std::to_string(size) +
                 ", and another process still holds it",
             EINVAL);
    }
    return fd;
}

void* MapObject(const std::string& name, int fd, std::size_t size) {
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int err = errno;
    ::close(fd);
    if (data == MAP_FAILED)
        Fail(name, "cannot map the view", err);
    return data;
}

} // namespace

SharedMemory::~SharedMemory() {
    Close();
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept {
    *this = std::move(other);
}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        Close();
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(holderFd_, other.holderFd_);
        std::swap(name_, other.name_);
        std::swap(posixName_, other.posixName_);
        std::swap(guardPath_, other.guardPath_);
    }
    return *this;
}

std::string SharedMemory::PosixName(const std::string& name) {
    return "/" + name + "." + NamespaceTag();
}

bool SharedMemory::Open(const std::string& name, std::size_t size) {
    Close();
    if (name.empty() || name.find('/') != std::string::npos || size == 0)
        Fail(name, "invalid name or size", EINVAL);
    std::string posixName = PosixName(name);
    std::string guardPath = LockPath(name, "guard");
    GuardLock guard(name, guardPath);
    int holderFd = OpenLockFile(name, LockPath(name, "holders"));
    try {
        bool created = false, mustZeroFill = false;
        int fd = -1;
        if (NoOtherHolder(holderFd)) {
            created = true;
            fd = FreshObject(name, posixName, size, mustZeroFill);
        } else {
            fd = SharedObject(name, posixName, size, created);
        }
        data_ = MapObject(name, fd, size);
        if (mustZeroFill)
            std::memset(data_, 0, size);
        Lock(holderFd, LOCK_SH);
        size_ = size;
        holderFd_ = holderFd;
        name_ = name;
        posixName_ = posixName;
        guardPath_ = guardPath;
        return created;
    } catch (...) {
        ::close(holderFd);
        throw;
    }
}

void SharedMemory::Close() {
    if (!data_)
        return;
    try {
        GuardLock guard(name_, guardPath_);
        ::munmap(data_, size_);
        if (NoOtherHolder(holderFd_))
            ::shm_unlink(posixName_.c_str());
    } catch (const std::system_error&) {
        // Without the guard the block is left for the next opener, who finds
        // no holder and starts afresh.
        ::munmap(data_, size_);
    }
    ::close(holderFd_);
    data_ = nullptr;
    size_ = 0;
    holderFd_ = -1;
}

} // namespace platform
