#pragma once

#include <string>
#include <vector>

namespace e2e {

// A crash that Chromium's crash reporter wrote down (a minidump).
struct RecordedCrash {
    std::string place;    // the faulting instruction, as module+offset
    std::string ourFrame; // the provider's or the filter's code nearest the crash (the
                          // faulting instruction or a return address on the crashing
                          // thread's stack); empty when neither is there
};

// The crashes recorded in the minidumps anywhere under `folder`.
std::vector<RecordedCrash> RecordedCrashes(const std::string& folder);

} // namespace e2e
