#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace platform::ipc {

// A mutex shared by every process of the session under one name: an flock on
// SessionRuntimeDir() + name + ".lock" (mode 0666, so every user can take it).
// The kernel drops the lock when the holder dies, so an abandoned mutex is
// free again. Like a Windows mutex it is owned by a thread: other threads of
// the same process wait too, and the owning thread may lock it again
// (recursively; unlock as often). A child made by fork starts with the mutex
// not owned and a lock file description of its own.
class NamedMutex {
public:
    // Opens or creates the lock file; throws std::system_error when that fails.
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits without time limit.
    void Lock();
    // Takes the mutex when it is free now.
    bool TryLock();
    // Releases one level of the calling thread's ownership; false when the
    // calling thread does not own the mutex.
    bool Unlock();

    // BasicLockable, for std::lock_guard / std::unique_lock.
    void lock() { Lock(); }
    bool try_lock() { return TryLock(); }
    void unlock() { Unlock(); }

private:
    // This thread's ownership depth after taking it; 0 when not taken.
    int AcquireLocal(bool wait);
    void ReleaseLocal();
    void ForgetParentsState(); // with mutex_ held

    std::string path_;
    unsigned generation_ = 0; // fork generation fd_ and the ownership belong to
    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    int depth_ = 0;
};

} // namespace platform::ipc
