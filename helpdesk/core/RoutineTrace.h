#pragma once

#include <deque>
#include <string>

// The trace of the routines called most recently: a diagnostic list kept for
// the whole run of the help program, newest first, at most 240 entries.
namespace helpdesk {

inline constexpr std::size_t kRoutineTraceLimit = 240;

// Records 'Unit: "<Unit>" Routine: "<Routine>"' at the front of the trace.
void TraceRoutine(const std::string& Unit, const std::string& Routine);
const std::deque<std::string>& RoutineTrace();

} // namespace helpdesk
