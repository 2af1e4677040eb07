#pragma once

// The library's load and unload work (tests, which link the library's code
// directly, run it themselves).
namespace netfilter {

inline constexpr int DLL_PROCESS_DETACH = 0;
inline constexpr int DLL_PROCESS_ATTACH = 1;

// Attach: settings, shared block, named mutex, page templates, the agent
// running and a user logged in. A failure sets the error flag, so that every
// request is answered with the error page. Detach: closes the shared block and
// the mutex (a test between its cases; a program's exit leaves that to the
// kernel). Other reasons do nothing.
void DLLEntry(int reason);

// The load work of the shared library runs at the first call of an export,
// once, when every part of the library has been initialised (a constructor
// would run before the static data of the code it calls). The library
// installs it when it is loaded; linked into a test, nothing is installed.
using LoadWork = void (*)();
void InstallLoadWork(LoadWork work);
void RunLoadWork();

} // namespace netfilter
