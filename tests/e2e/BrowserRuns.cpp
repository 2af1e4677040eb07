#include "tests/e2e/BrowserRuns.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace e2e {
namespace {

bool NetworkServiceCrashed(const netlayer_test::ProgramRun& run) {
    return run.errors.find("Network service crashed") != std::string::npos;
}

} // namespace

const char* ChromiumProgram() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (std::filesystem::exists(path))
            return path;
    return nullptr;
}

netlayer_test::ProgramRun
LoadAgainAfterNetworkServiceCrash(const std::function<netlayer_test::ProgramRun()>& load) {
    netlayer_test::ProgramRun first = load();
    if (!NetworkServiceCrashed(first))
        return first;
    std::cerr << "Chromium's network service crashed; loading again. The first run's output:\n"
              << first.errors << std::endl;
    return load();
}

} // namespace e2e
