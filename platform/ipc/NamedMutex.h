#pragma once

#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/SystemRoot.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace platform::ipc {

// A mutex shared by every process of the session under one name: an flock on
// SessionRuntimeDir() + name + ".lock". The file is mode 0644: an flock needs
// only a descriptor open for reading, so every user can take the mutex, and
// only its creator (the agent, root, which opens it at start) can change or
// replace the file. Any user can still hold it: waiters that must not hang
// for ever wait with TryLockFor. A mutex of root's scope is a lock file in
// SessionPrivateDir(), which no other user can open, so none can hold it.
// The kernel drops the lock when the holder dies, so an abandoned mutex is
// free again. Like a Windows mutex it is owned by a thread: other threads of
// the same process wait too, and the owning thread may lock it again
// (recursively; unlock as often). A child made by fork starts with the mutex
// not owned and a lock file description of its own.
class NamedMutex {
public:
    // Opens or creates the lock file; throws std::system_error when that fails.
    explicit NamedMutex(const std::string& name, NameScope scope = NameScope::Session);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits without time limit.
    void Lock();
    // Takes the mutex when it is free now.
    bool TryLock();
    // Waits at most `timeout`; false when the mutex was not taken by then.
    bool TryLockFor(std::chrono::milliseconds timeout);
    // Releases one level of the calling thread's ownership; false when the
    // calling thread does not own the mutex.
    bool Unlock();

    // BasicLockable, for std::lock_guard / std::unique_lock.
    void lock() { Lock(); }
    bool try_lock() { return TryLock(); }
    template <typename Rep, typename Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& timeout) {
        return TryLockFor(std::chrono::ceil<std::chrono::milliseconds>(timeout));
    }
    void unlock() { Unlock(); }

private:
    // This thread's ownership depth after taking it; 0 when not taken.
    int AcquireLocal(bool wait);
    int AcquireLocalBy(std::chrono::steady_clock::time_point deadline);
    void ReleaseLocal();
    void ForgetParentsState(); // with mutex_ held

    std::string path_;
    unsigned generation_ = 0; // fork generation fd_ and the ownership belong to
    Descriptor fd_;
    std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    int depth_ = 0;
};

} // namespace platform::ipc
