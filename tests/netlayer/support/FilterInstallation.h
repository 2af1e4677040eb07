#pragma once

#include "tests/common/TestSandbox.h"
#include "tests/netlayer/support/BackgroundProgram.h"

#include <memory>
#include <string>

namespace netlayer_test {

// A sandboxed installation holding what a preloaded program needs: the two
// libraries side by side in the install folder, the registry value
// "VigilorPath", the installation settings and the block-page templates,
// and netlayer-agent-peer as the session's agent, which logs nobody in: every
// page request of a preloaded program is blocked.
class FilterInstallation {
public:
    FilterInstallation();

    const testing_support::TestSandbox& Sandbox() const { return sandbox_; }
    // The provider as a program loads it: <install folder>/libvnetlay.so.
    std::string Provider() const;

private:
    testing_support::TestSandbox sandbox_;
    std::unique_ptr<BackgroundProgram> agent_;
};

// The provider alone in a new folder under root, with no filter library
// beside it.
std::string ProviderWithoutFilter(const std::string& root);

// Copies a file, keeping its permission bits; throws on failure.
void CopyFile(const std::string& from, const std::string& to);

} // namespace netlayer_test
