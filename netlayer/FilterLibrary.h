#pragma once

#include "netfilter/entry/VnetfExports.h"

// libvnetf.so as this provider sees it: loaded from the folder this library
// lives in, at the first TCP send, once per process. Without the library
// file the provider stays out of the way for the rest of the process; when
// the file is there but cannot be loaded (too few descriptors, too little
// memory, a missing export) one line goes to the system journal and every
// TCP send of the process is refused: no page passes unfiltered.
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

// In a forked child: frees the load's lock; a load that another thread of
// the parent was in the middle of counts as failed. Allocates nothing.
void ResetLoadAfterFork();

// True once loading was tried and found no library file.
bool FilterNotInstalled();

// True once loading was tried and the library file could not be loaded.
bool FilterFailed();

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
