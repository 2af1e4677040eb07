#pragma once

#include "tests/netlayer/support/RunProgram.h"

#include <functional>

namespace e2e {

// Chromium's program, or null when it is not installed.
const char* ChromiumProgram();

// Runs `load` (one browser run) and, when Chromium's network service crashed
// during it, shows that run and runs `load` once more: Chromium restarts the
// service but drops the page it was loading. A second crash stands.
netlayer_test::ProgramRun
LoadAgainAfterNetworkServiceCrash(const std::function<netlayer_test::ProgramRun()>& load);

} // namespace e2e
