#include "helpdesk/core/RoutineTrace.h"

namespace helpdesk {
namespace {

std::deque<std::string>& TracedRoutines() {
    static std::deque<std::string> trace;
    return trace;
}

} // namespace

void TraceRoutine(const std::string& Unit, const std::string& Routine) {
    auto& trace = TracedRoutines();
    trace.push_front("Unit: \"" + Unit + "\" Routine: \"" + Routine + "\"");
    if (trace.size() > kRoutineTraceLimit)
        trace.pop_back();
}

const std::deque<std::string>& RoutineTrace() {
    return TracedRoutines();
}

} // namespace helpdesk
