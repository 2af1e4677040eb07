#include "netlayer/FilterLibrary.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <syslog.h>

namespace netlayer {
namespace {

__attribute__((tls_model("initial-exec"))) thread_local bool insideFilter = false;

enum LoadState : int { kNotTried, kLoaded, kNotInstalled, kFailed };

std::atomic<int> loadState{kNotTried};
FilterExports exports{};

// There from the start, so that a forked child can free it without
// allocating (ResetLoadAfterFork).
constinit std::mutex loading;
// Set while a thread is inside the loader with the library.
std::atomic<bool> loadingNow{false};

// The folder of this shared object, with its trailing separator.
std::string OwnFolder() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Only a library that is not there at all counts as not installed; one that
// is there but cannot be read counts as installed.
bool Installed(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// The journal line of a failed load, once per process.
void ReportLoadFailure(const std::string& path, const std::string& reason) {
    ::syslog(LOG_USER | LOG_ERR,
             "Vigilor: filter library %s cannot be loaded (%s); this program's web requests "
             "are refused",
             path.c_str(), reason.c_str());
}

void* Symbol(void* handle, const char* name, std::string& reason) {
    void* symbol = ::dlsym(handle, name);
    if (!symbol && reason.empty()) {
        const char* error = ::dlerror();
        reason = error ? error : std::string("missing symbol ") + name;
    }
    return symbol;
}

LoadState Load() {
    std::string folder = OwnFolder();
    std::string path = folder + kVnetfLibraryName;
    if (folder.empty()) {
        ReportLoadFailure(kVnetfLibraryName, "the provider's own folder is unknown");
        return kFailed;
    }
    if (!Installed(path))
        return kNotInstalled;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        ReportLoadFailure(path, error ? error : "dlopen failed");
        return kFailed;
    }
    std::string reason;
    exports.send = reinterpret_cast<WSPSendProc>(Symbol(handle, "WSPSend", reason));
    exports.recv = reinterpret_cast<WSPRecvProc>(Symbol(handle, "WSPRecv", reason));
    exports.check = reinterpret_cast<WSPRecvCheckProc>(Symbol(handle, "WSPRecvCheck", reason));
    if (exports.send && exports.recv && exports.check)
        return kLoaded;
    ::dlclose(handle);
    ReportLoadFailure(path, reason);
    return kFailed;
}

// Nothing thrown may reach the program's C code; out of memory the library
// counts as failed.
LoadState LoadOrFail() {
    try {
        return Load();
    } catch (...) {
        ::syslog(LOG_USER | LOG_ERR, "Vigilor: filter library cannot be loaded (out of memory); "
                                     "this program's web requests are refused");
        return kFailed;
    }
}

} // namespace

const FilterExports* LoadedFilter() {
    return loadState.load(std::memory_order_acquire) == kLoaded ? &exports : nullptr;
}

const FilterExports* EnsureFilterLoaded() {
    int state = loadState.load(std::memory_order_acquire);
    if (state != kNotTried)
        return state == kLoaded ? &exports : nullptr;
    std::lock_guard lock(loading);
    if (loadState.load(std::memory_order_relaxed) == kNotTried) {
        FilterCallScope scope;
        loadingNow.store(true, std::memory_order_relaxed);
        // The library is kept for the life of the process: its detach work
        // runs at exit.
        loadState.store(LoadOrFail(), std::memory_order_release);
        loadingNow.store(false, std::memory_order_relaxed);
    }
    return LoadedFilter();
}

void ResetLoadAfterFork() {
    // The loader's work on the library was half done when another thread of
    // the parent forked: this child can neither wait for that thread nor load
    // the library again over it, so it counts the library as failed.
    if (loadingNow.load(std::memory_order_relaxed)) {
        loadingNow.store(false, std::memory_order_relaxed);
        loadState.store(kFailed, std::memory_order_relaxed);
    }
    new (&loading) std::mutex;
}

bool FilterNotInstalled() {
    return loadState.load(std::memory_order_acquire) == kNotInstalled;
}

bool FilterFailed() {
    return loadState.load(std::memory_order_acquire) == kFailed;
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
