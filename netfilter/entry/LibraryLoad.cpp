#include "netfilter/entry/DllEntry.h"
#include "netfilter/entry/VnetfCommon.h"

#include <exception>
#include <mutex>

// The shared library's start-up. Loading only installs the load work; it
// runs at the first export call. Nothing thrown here may reach the host
// program. There is no unload work: the library stays for the life of the
// process, and at its exit the kernel drops the views and the locks as it
// does for a crash, which the shared block's lifetime already allows for.
// Closing them in a destructor would cost every program's exit a dozen
// system calls and could unmap the block under another thread still inside
// an export.
namespace {

std::once_flag gLoaded;

void Report(const char* routine) {
    try {
        throw;
    } catch (const std::exception& e) {
        netfilter::ShowCriticalError(routine, e.what());
    } catch (...) {
        netfilter::ShowCriticalError(routine, "Unknown exception.");
    }
}

void Load() {
    try {
        try {
            netfilter::InitializeCommon();
        } catch (...) {
            Report("UVnfetCommon_initialization");
        }
        netfilter::DLLEntry(netfilter::DLL_PROCESS_ATTACH);
    } catch (...) {
        // Even the report failed; the host program goes on.
    }
}

void LoadOnce() {
    std::call_once(gLoaded, Load);
}

__attribute__((constructor)) void InstallLoad() {
    netfilter::InstallLoadWork(&LoadOnce);
}

} // namespace
