#pragma once

#include <string>

namespace testing_support {

// A private system root for one test: sets VIGILOR_ROOT (and XDG_CONFIG_HOME
// so the HKCU hive stays inside) for this process and every child it starts,
// puts the process in a login session of nobody of its own (named in
// VIGILOR_SESSION for root's programs), and removes the folder afterwards. Folders are
// world-readable so children running as `nobody` can use them.
class TestSandbox {
public:
    TestSandbox();
    ~TestSandbox();
    TestSandbox(const TestSandbox&) = delete;
    TestSandbox& operator=(const TestSandbox&) = delete;

    const std::string& Root() const { return root_; }
    // <root>/opt/vigilor/ : where a test lays out an installation.
    std::string InstallDir() const;

private:
    std::string root_;
    std::string previousRoot_;
    std::string previousSession_;
    std::string previousConfigHome_;
};

// Full path of a program or library built by this tree.
std::string BuiltBinary(const std::string& name);

// Full path of a file in the source tree.
std::string SourcePath(const std::string& relative);

} // namespace testing_support
