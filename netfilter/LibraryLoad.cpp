#include "netfilter/DllEntry.h"
#include "netfilter/VnetfCommon.h"

#include <exception>

// Runs the library's start-up when the provider loads it and its shut-down
// when it is unloaded. Only the shared library carries this file; nothing
// thrown here may reach the host program.
namespace {

void Report(const char* routine) {
    try {
        throw;
    } catch (const std::exception& e) {
        netfilter::ShowCriticalError(routine, e.what());
    } catch (...) {
        netfilter::ShowCriticalError(routine, "Unknown exception.");
    }
}

__attribute__((constructor)) void LoadLibrary() {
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

__attribute__((destructor)) void UnloadLibrary() {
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
