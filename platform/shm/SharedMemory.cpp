#include "platform/shm/SharedMemory.h"

#include "platform/sysroot/DescriptorIo.h"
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
// for another user's file, and never through a link (O_NONBLOCK keeps a
// planted FIFO from blocking the open).
int OpenLockFile(const std::string& name, const std::string& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            return fd;
        if (fd >= 0 || errno == ELOOP) {
            // A link or something else planted under the lock's name: it is
            // removed (the sticky folder lets only its owner or root do so),
            // never followed.
            if (fd >= 0)
                ::close(fd);
            if (::unlink(path.c_str()) != 0)
                Fail(name, path + " is no lock file", EINVAL);
            continue;
        }
        if (errno != ENOENT)
            Fail(name, "cannot open " + path, errno);
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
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
        Lock(fd_.Get(), LOCK_EX);
    }

private:
    Descriptor fd_;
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
                 bool growShrunk, bool& created) {
    int fd = ::shm_open(posixName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0 && errno == ENOENT) {
        created = true;
        return CreateObject(name, posixName, size);
    }
    if (fd < 0)
        Fail(name, "cannot open " + posixName, errno);
    std::size_t actual = ObjectSize(fd);
    if (growShrunk && actual < size && ::ftruncate(fd, static_cast<off_t>(size)) == 0)
        actual = size;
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

void CloseObject(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool ZeroFill(int fd, std::size_t size) {
    std::string zeros(size, '\0');
    return ::pwrite(fd, zeros.data(), size, 0) == static_cast<ssize_t>(size);
}

// An object that another holder shrank is grown back, zero-filled.
bool KeepSize(int fd, std::size_t size) {
    return ObjectSize(fd) >= size || ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

} // namespace

void SharedMemory::Unmap() {
    if (data_)
        ::munmap(data_, size_);
    data_ = nullptr;
    CloseObject(fd_);
}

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
        std::swap(fd_, other.fd_);
        std::swap(name_, other.name_);
        std::swap(posixName_, other.posixName_);
        std::swap(guardPath_, other.guardPath_);
    }
    return *this;
}

std::string SharedMemory::PosixName(const std::string& name) {
    return "/" + name + "." + NamespaceTag();
}

bool SharedMemory::Open(const std::string& name, std::size_t size, View view) {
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
            fd = SharedObject(name, posixName, size, view == View::Unmapped, created);
        }
        if (view == View::Mapped) {
            data_ = MapObject(name, fd, size);
            if (mustZeroFill)
                std::memset(data_, 0, size);
        } else {
            fd_ = fd;
            if (mustZeroFill && !ZeroFill(fd, size)) {
                int err = errno;
                CloseObject(fd_);
                Fail(name, "cannot clear " + posixName, err);
            }
        }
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

bool SharedMemory::Read(std::size_t offset, void* data, std::size_t length) {
    if (fd_ < 0 || offset > size_ || length > size_ - offset || !KeepSize(fd_, size_))
        return false;
    ssize_t n = ::pread(fd_, data, length, static_cast<off_t>(offset));
    if (n < 0)
        return false;
    // Shrunk again since: the missing bytes read as zeros.
    std::memset(static_cast<char*>(data) + n, 0, length - static_cast<std::size_t>(n));
    return true;
}

bool SharedMemory::Write(std::size_t offset, const void* data, std::size_t length) {
    if (fd_ < 0 || offset > size_ || length > size_ - offset || !KeepSize(fd_, size_))
        return false;
    return ::pwrite(fd_, data, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

void SharedMemory::Close() {
    if (!data_ && fd_ < 0)
        return;
    try {
        GuardLock guard(name_, guardPath_);
        Unmap();
        if (NoOtherHolder(holderFd_))
            ::shm_unlink(posixName_.c_str());
    } catch (const std::system_error&) {
        // Without the guard the block is left for the next opener, who finds
        // no holder and starts afresh.
        Unmap();
    }
    ::close(holderFd_);
    data_ = nullptr;
    size_ = 0;
    holderFd_ = -1;
}

} // namespace platform
