#pragma once

// The library's load and unload work, run from its own start-up and shut-down
// code (and by tests, which link the library's code directly).
namespace netfilter {

inline constexpr int DLL_PROCESS_DETACH = 0;
inline constexpr int DLL_PROCESS_ATTACH = 1;

// Attach: settings, shared block, named mutex, page templates, the agent
// running and a user logged in. A failure sets the error flag, so that every
// request is answered with the error page. Detach: closes the shared block and
// the mutex. Other reasons do nothing.
void DLLEntry(int reason);

} // namespace netfilter
