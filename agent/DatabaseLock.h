#pragma once

#include <stdexcept>
#include <thread>

namespace agent {

// DatabaseLock: held by every database command around its database work.
//
// The agent has one thread. Every request of another process arrives as a
// window message and runs on the thread that made the data module; a
// command that waits for the database, shows a dialog or sends progress
// lets further requests run nested on that thread, inside the lock an outer
// command holds. So the lock is re-entrant and excludes nothing: there is no
// second thread to exclude. What it does hold is that rule: taken from any
// other thread it throws instead of letting two threads into one connection.
class TDatabaseLock {
public:
    TDatabaseLock() = default;
    TDatabaseLock(const TDatabaseLock&) = delete;
    TDatabaseLock& operator=(const TDatabaseLock&) = delete;

    // For std::lock_guard.
    void lock() const {
        if (std::this_thread::get_id() != thread_)
            throw std::logic_error("the agent's database is used on its window thread only");
    }
    void unlock() const {}

private:
    std::thread::id thread_ = std::this_thread::get_id();
};

} // namespace agent
