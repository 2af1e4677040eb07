#include "platform/shm/SharedMemory.h"

#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/SystemRoot.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

// Lifetime: every holder keeps a shared flock on "<names>/shm.<name>.holders";
// Open and Close run under an exclusive flock on "<names>/shm.<name>.guard",
// where <names> is the scope's folder (NamesDir).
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
Descriptor OpenLockFile(const std::string& name, const std::string& path, mode_t mode) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        Descriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat st {};
        if (fd.Get() >= 0 && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode))
            return fd;
        if (fd.Get() >= 0 || errno == ELOOP) {
            // A link or something else planted under the lock's name: it is
            // removed (the sticky folder lets only its owner or root do so),
            // never followed.
            fd.Reset(-1);
            if (::unlink(path.c_str()) != 0)
                Fail(name, path + " is no lock file", EINVAL);
            continue;
        }
        if (errno != ENOENT)
            Fail(name, "cannot open " + path, errno);
        fd.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (fd.Get() >= 0) {
            ::fchmod(fd.Get(), mode);
            return fd;
        }
        if (errno != EEXIST)
            Fail(name, "cannot create " + path, errno);
    }
    Fail(name, "cannot open " + path, EAGAIN);
}

// Any program of the session can hold the session's lock files for ever: a
// wait for one is bounded, and past the bound the caller goes on without the
// lock (at worst the block's lifetime is miscounted, which only the filters
// of the holder's session depend on). Root's lock files only root's programs
// can open, and they wait without a bound.
constexpr auto kSessionLockWait = std::chrono::seconds(5);
constexpr auto kSessionLockRetry = std::chrono::milliseconds(20);

bool Lock(int fd, int operation, bool bounded) {
    if (!bounded) {
        while (::flock(fd, operation) != 0 && errno == EINTR) {
        }
        return true;
    }
    auto deadline = std::chrono::steady_clock::now() + kSessionLockWait;
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kSessionLockRetry);
    }
    return true;
}

// Where a block lives: a POSIX shared-memory object every user can open
// (mode 0666), or a file in root's private folder (mode 0600) for root's scope.
struct Place {
    std::string object; // POSIX name or file path
    bool rootsFile = false;
    mode_t Mode() const { return rootsFile ? 0600 : 0666; }
};

Descriptor OpenObject(const Place& place, int flags) {
    return Descriptor(place.rootsFile
                          ? ::open(place.object.c_str(), flags | O_NOFOLLOW, place.Mode())
                          : ::shm_open(place.object.c_str(), flags, place.Mode()));
}

int RemoveObject(const Place& place) {
    return place.rootsFile ? ::unlink(place.object.c_str()) : ::shm_unlink(place.object.c_str());
}

class GuardLock {
public:
    GuardLock(const std::string& name, const std::string& path, bool rootsScope)
        : fd_(OpenLockFile(name, path, rootsScope ? 0600 : 0666)) {
        Lock(fd_.Get(), LOCK_EX, !rootsScope);
    }

private:
    Descriptor fd_;
};

// namesDir: NamesDir of the block's scope, looked up once per open (each
// look-up checks the session's folders again).
std::string LockPath(const std::string& namesDir, const std::string& name, const char* kind) {
    return namesDir + "shm." + name + "." + kind;
}

bool NoOtherHolder(int holderFd) {
    return ::flock(holderFd, LOCK_EX | LOCK_NB) == 0;
}

std::size_t ObjectSize(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

Descriptor CreateObject(const std::string& name, const Place& place, std::size_t size) {
    Descriptor fd = OpenObject(place, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC);
    if (fd.Get() < 0)
        Fail(name, "cannot create " + place.object, errno);
    ::fchmod(fd.Get(), place.Mode());
    if (::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0) {
        int err = errno;
        fd.Reset(-1);
        RemoveObject(place);
        Fail(name, "cannot size " + place.object, err);
    }
    return fd;
}

// Alone: any object left behind belongs to a crashed run. One of the right
// size is reused (it may belong to another user and not be removable) and
// zero-filled after mapping; any other is replaced.
Descriptor FreshObject(const std::string& name, const Place& place, std::size_t size,
                       bool& mustZeroFill) {
    mustZeroFill = false;
    Descriptor fd = OpenObject(place, O_RDWR | O_CLOEXEC);
    if (fd.Get() >= 0 && ObjectSize(fd.Get()) == size) {
        mustZeroFill = true;
        return fd;
    }
    if (fd.Get() >= 0) {
        fd.Reset(-1);
        if (RemoveObject(place) != 0)
            Fail(name, "cannot remove " + place.object + " of a wrong size left by a crashed run",
                 errno);
    }
    return CreateObject(name, place, size);
}

Descriptor SharedObject(const std::string& name, const Place& place, std::size_t size,
                        bool growShrunk, bool& created) {
    Descriptor fd = OpenObject(place, O_RDWR | O_CLOEXEC);
    if (fd.Get() < 0 && errno == ENOENT) {
        created = true;
        return CreateObject(name, place, size);
    }
    if (fd.Get() < 0)
        Fail(name, "cannot open " + place.object, errno);
    std::size_t actual = ObjectSize(fd.Get());
    if (growShrunk && actual < size && ::ftruncate(fd.Get(), static_cast<off_t>(size)) == 0)
        actual = size;
    if (actual != size) {
        fd.Reset(-1);
        Fail(name,
             place.object + " has " + std::to_string(actual) + " bytes, not " +
                 std::to_string(size) + ", and another process still holds it",
             EINVAL);
    }
    return fd;
}

// The mapping outlives the object's descriptor, which closes here.
void* MapObject(const std::string& name, Descriptor fd, std::size_t size) {
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
    int err = errno;
    fd.Reset(-1);
    if (data == MAP_FAILED)
        Fail(name, "cannot map the view", err);
    return data;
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
    fd_.Reset(-1);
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
        std::swap(object_, other.object_);
        std::swap(rootsFile_, other.rootsFile_);
        std::swap(guardPath_, other.guardPath_);
        std::swap(holderPath_, other.holderPath_);
    }
    return *this;
}

std::string SharedMemory::PosixName(const std::string& name) {
    return "/" + name + "." + NamespaceTag();
}

bool SharedMemory::Open(const std::string& name, std::size_t size, View view, NameScope scope) {
    Close();
    if (name.empty() || name.find('/') != std::string::npos || size == 0)
        Fail(name, "invalid name or size", EINVAL);
    const std::string namesDir = NamesDir(scope);
    Place place{scope == NameScope::Root ? namesDir + "shm." + name : PosixName(name),
                scope == NameScope::Root};
    std::string guardPath = LockPath(namesDir, name, "guard");
    GuardLock guard(name, guardPath, place.rootsFile);
    std::string holderPath = LockPath(namesDir, name, "holders");
    Descriptor holderFd = OpenLockFile(name, holderPath, place.Mode());
    bool created = false, mustZeroFill = false;
    Descriptor fd;
    if (NoOtherHolder(holderFd.Get())) {
        created = true;
        fd = FreshObject(name, place, size, mustZeroFill);
    } else {
        fd = SharedObject(name, place, size, view == View::Unmapped, created);
    }
    if (view == View::Mapped) {
        data_ = MapObject(name, std::move(fd), size);
        if (mustZeroFill)
            std::memset(data_, 0, size);
    } else {
        if (mustZeroFill && !ZeroFill(fd.Get(), size)) {
            int err = errno;
            Fail(name, "cannot clear " + place.object, err);
        }
        fd_ = std::move(fd);
    }
    Lock(holderFd.Get(), LOCK_SH, !place.rootsFile);
    size_ = size;
    holderFd_ = std::move(holderFd);
    name_ = name;
    object_ = place.object;
    rootsFile_ = place.rootsFile;
    guardPath_ = guardPath;
    holderPath_ = holderPath;
    return created;
}

// The other view holds the block, so no closer can remove it meanwhile and
// no opener can start a fresh one: no guard is needed, and the object's name
// is the same block.
void SharedMemory::OpenViewOf(const SharedMemory& open) {
    Close();
    if (!open.data_)
        Fail(open.name_, "no mapped view to share", EINVAL);
    const Place place{open.object_, open.rootsFile_};
    Descriptor holderFd = OpenLockFile(open.name_, open.holderPath_, place.Mode());
    Descriptor fd = OpenObject(place, O_RDWR | O_CLOEXEC);
    if (fd.Get() < 0)
        Fail(open.name_, "cannot open " + place.object, errno);
    if (ObjectSize(fd.Get()) != open.size_)
        Fail(open.name_, place.object + " is no longer the block of the other view", EINVAL);
    data_ = MapObject(open.name_, std::move(fd), open.size_);
    Lock(holderFd.Get(), LOCK_SH, !place.rootsFile);
    size_ = open.size_;
    holderFd_ = std::move(holderFd);
    name_ = open.name_;
    object_ = open.object_;
    rootsFile_ = open.rootsFile_;
    guardPath_ = open.guardPath_;
    holderPath_ = open.holderPath_;
}

bool SharedMemory::Read(std::size_t offset, void* data, std::size_t length) {
    if (fd_.Get() < 0 || offset > size_ || length > size_ - offset || !KeepSize(fd_.Get(), size_))
        return false;
    ssize_t n = ::pread(fd_.Get(), data, length, static_cast<off_t>(offset));
    if (n < 0)
        return false;
    // Shrunk again since: the missing bytes read as zeros.
    std::memset(static_cast<char*>(data) + n, 0, length - static_cast<std::size_t>(n));
    return true;
}

bool SharedMemory::Write(std::size_t offset, const void* data, std::size_t length) {
    if (fd_.Get() < 0 || offset > size_ || length > size_ - offset || !KeepSize(fd_.Get(), size_))
        return false;
    return ::pwrite(fd_.Get(), data, length, static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(length);
}

void SharedMemory::Close() {
    if (!data_ && fd_.Get() < 0)
        return;
    try {
        Place place{object_, rootsFile_};
        GuardLock guard(name_, guardPath_, place.rootsFile);
        Unmap();
        if (NoOtherHolder(holderFd_.Get()))
            RemoveObject(place);
    } catch (const std::system_error&) {
        // Without the guard the block is left for the next opener, who finds
        // no holder and starts afresh.
        Unmap();
    }
    holderFd_.Reset(-1);
    data_ = nullptr;
    size_ = 0;
}

} // namespace platform
