#pragma once

#include <functional>
#include <sys/types.h>

namespace testing_support {

// The uid and gid of `nobody`, the user RunAsNobody switches to.
inline constexpr uid_t kNobody = 65534;

// Switches this process, a forked child, to `nobody`: no supplementary
// groups, gid and uid 65534. False when the kernel refused.
bool BecomeNobody();

// Runs body in a forked child as `nobody` (uid and gid 65534) and returns the
// child's exit code: body's result, 100 when the user could not be switched,
// 101 when body threw, 102 when the child did not exit normally.
int RunAsNobody(const std::function<int()>& body);

// Starts a login of uid in this process, as pam_loginuid does: the kernel
// gives it a new session number that every process it starts from now on
// inherits, whatever uid they change to. Needs root (or a process not yet
// logged in). False when the kernel refused.
bool StartLoginSession(uid_t uid);

} // namespace testing_support
