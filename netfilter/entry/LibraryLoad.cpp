#include "netfilter/entry/DllEntry.h"
#include "netfilter/entry/VnetfCommon.h"

#include <exception>
#include <mutex>

// The shared library's start-up and shut-down. Loading only installs the load
// work; it runs at the first export call. Nothing thrown here may reach the
// host program.
namespace {

std::once_flag gLoaded;
bool gAttached = false;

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
        gAttached = true;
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

__attribute__((destructor)) void Unload() {
    if (!gAttached) {
        return;
    }
    try {
        try {
            netfilter::DLLEntry(netfilter::DLL_PROCESS_DETACH);
        } catch (...) {
            Report("UVnfetCommon_finalization");
        }
    } catch (...) {
    }
}

} // namespace
