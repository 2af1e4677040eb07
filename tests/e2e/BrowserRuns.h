#pragma once

#include "tests/netlayer/support/RunProgram.h"

#include <functional>
#include <string>

namespace e2e {

// Chromium's program, or null when it is not installed.
const char* ChromiumProgram();

// Runs `load` (one browser run) and, when Chromium's network service crashed
// during it, runs `load` once more: Chromium restarts the service but drops
// the page it was loading. Not when a crash report under `folder` (where
// the browser's home is) has the provider or the filter on the crashing
// thread: that run is returned, with where it crashed ahead of its errors.
netlayer_test::ProgramRun
LoadAgainAfterNetworkServiceCrash(const std::string& folder,
                                  const std::function<netlayer_test::ProgramRun()>& load);

} // namespace e2e
