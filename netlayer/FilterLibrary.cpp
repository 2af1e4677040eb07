#include "netlayer/FilterLibrary.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace netlayer {
namespace {

__attribute__((tls_model("initial-exec"))) thread_local bool insideFilter = false;

enum LoadState : int { kNotTried, kLoaded, kUnavailable };

std::atomic<int> loadState{kNotTried};
FilterExports exports{};

// The folder of this shared object, with its trailing separator.
std::string OwnFolder() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool Load() {
    std::string folder = OwnFolder();
    if (folder.empty())
        return false;
    void* handle = ::dlopen((folder + kVnetfLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    exports.send = reinterpret_cast<WSPSendProc>(::dlsym(handle, "WSPSend"));
    exports.recv = reinterpret_cast<WSPRecvProc>(::dlsym(handle, "WSPRecv"));
    exports.check = reinterpret_cast<WSPRecvCheckProc>(::dlsym(handle, "WSPRecvCheck"));
    if (exports.send && exports.recv && exports.check)
        return true;
    ::dlclose(handle);
    return false;
}

} // namespace

const FilterExports* LoadedFilter() {
    return loadState.load(std::memory_order_acquire) == kLoaded ? &exports : nullptr;
}

const FilterExports* EnsureFilterLoaded() {
    int state = loadState.load(std::memory_order_acquire);
    if (state != kNotTried)
        return state == kLoaded ? &exports : nullptr;
    static std::mutex loading;
    std::lock_guard lock(loading);
    if (loadState.load(std::memory_order_relaxed) == kNotTried) {
        FilterCallScope scope;
        // The library is kept for the life of the process: its detach work
        // runs at exit.
        loadState.store(Load() ? kLoaded : kUnavailable, std::memory_order_release);
    }
    return LoadedFilter();
}

bool FilterUnavailable() {
    return loadState.load(std::memory_order_acquire) == kUnavailable;
}

bool InsideFilter() {
    return insideFilter;
}

FilterCallScope::FilterCallScope() : outer_(insideFilter), savedErrno_(errno) {
    insideFilter = true;
}

FilterCallScope::~FilterCallScope() {
    insideFilter = outer_;
    errno = savedErrno_;
}

} // namespace netlayer
