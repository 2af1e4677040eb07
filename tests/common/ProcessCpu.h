#pragma once

#include <sys/types.h>

namespace testing_support {

// The CPU time (user and system, every thread's) that process has used so
// far, in ms, to the nanosecond the kernel counts; 0 when it is gone.
double ProcessCpuMs(pid_t pid);

} // namespace testing_support
