#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

// A program of the child (`nobody`) that creates the lock files named (in
// the session's shared folder, say) and holds an flock on each until the
// object ends.
class LocksHeldByNobody {
public:
    explicit LocksHeldByNobody(const std::vector<std::string>& paths);
    ~LocksHeldByNobody();
    LocksHeldByNobody(const LocksHeldByNobody&) = delete;
    LocksHeldByNobody& operator=(const LocksHeldByNobody&) = delete;

    // Whether every lock was taken.
    bool Held() const { return held_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

} // namespace testing_support
