#pragma once

#include <functional>

namespace testing_support {

// Runs body in a forked child as `nobody` (uid and gid 65534) and returns the
// child's exit code: body's result, 100 when the user could not be switched,
// 101 when body threw, 102 when the child did not exit normally.
int RunAsNobody(const std::function<int()>& body);

} // namespace testing_support
