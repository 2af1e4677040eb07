#pragma once

namespace foundation {

// The named mutex that serialises the filter's requests to the agent across
// every program of the session; the agent makes it at start.
inline constexpr const char* kAgentMutexName = "VigilorMutex";

} // namespace foundation
