#pragma once

#include <string>
#include <vector>

namespace e2e {

// A crash that Chromium's crash reporter wrote down (a minidump).
struct RecordedCrash {
    std::string place;    // the faulting instruction, as module+offset
    std::string ourFrame; // a return address of the provider's or the filter's on
                          // the crashing thread's stack; empty when there is none
};

// The crashes recorded in the minidumps anywhere under `folder`.
std::vector<RecordedCrash> RecordedCrashes(const std::string& folder);

} // namespace e2e
