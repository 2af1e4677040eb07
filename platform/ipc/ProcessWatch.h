#pragma once

#include <cstdint>
#include <sys/types.h>

// Whether the process that registered a window still runs. A pid alone can
// be reused; (pid, start time) names one incarnation. Once an incarnation
// has been confirmed, a pidfd answers later questions with one poll.
namespace platform::ipc::process_watch {

// startTime 0 = unknown: any process with that pid counts.
bool IsAlive(pid_t pid, std::uint64_t startTime);

// Start time of a process (clock ticks after boot), 0 when unknown.
std::uint64_t StartTime(pid_t pid);

} // namespace platform::ipc::process_watch
