#pragma once

#include "netfilter/VnetfExports.h"

// libvnetf.so as this provider sees it: loaded from the folder this library
// lives in, at the first TCP send, once per process. When it cannot be
// loaded the provider stays out of the way for the rest of the process.
namespace netlayer {

struct FilterExports {
    WSPSendProc send;
    WSPRecvProc recv;
    WSPRecvCheckProc check;
};

// The exports once the library is loaded; null before and when it failed.
const FilterExports* LoadedFilter();

// Loads the library on the first call; null when it cannot be loaded.
const FilterExports* EnsureFilterLoaded();

// True once loading was tried and failed.
bool FilterUnavailable();

// True while this thread runs inside the filter library (or its loading):
// the filter's own descriptor calls pass untouched.
bool InsideFilter();

// Marks the calling thread as inside the filter for its lifetime; the
// program's errno is what it was before.
class FilterCallScope {
public:
    FilterCallScope();
    ~FilterCallScope();
    FilterCallScope(const FilterCallScope&) = delete;
    FilterCallScope& operator=(const FilterCallScope&) = delete;

private:
    bool outer_;
    int savedErrno_;
};

} // namespace netlayer
