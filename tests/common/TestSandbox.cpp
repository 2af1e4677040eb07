#include "tests/common/TestSandbox.h"

#include "platform/sysroot/SessionUser.h"
#include "platform/sysroot/SystemRoot.h"
#include "tests/common/AsNobody.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {
namespace {

constexpr uid_t kNobodyUid = 65534;

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void RestoreEnv(const char* name, const std::string& value) {
    if (value.empty())
        ::unsetenv(name);
    else
        ::setenv(name, value.c_str(), 1);
}

} // namespace

TestSandbox::TestSandbox()
    : previousRoot_(EnvOrEmpty(platform::kSystemRootVariable)),
      previousSession_(EnvOrEmpty(platform::kSessionVariable)),
      previousConfigHome_(EnvOrEmpty("XDG_CONFIG_HOME")) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vigilor-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a sandbox folder");
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);
    ::setenv(platform::kSystemRootVariable, root_.c_str(), 1);
    // A login of nobody of its own, so that the children a test plays as
    // nobody find this sandbox's session by themselves, as a child's programs
    // find their desktop's; root's programs are told it.
    StartLoginSession(kNobodyUid);
    ::setenv(platform::kSessionVariable, platform::OwnSession(kNobodyUid).name.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    platform::MakeDirectories(InstallDir(), 0755);
    // Root makes the session's folders, as the service does on a machine;
    // other users cannot make them below root's.
    platform::SessionRuntimeDir();
}

TestSandbox::~TestSandbox() {
    RestoreEnv(platform::kSystemRootVariable, previousRoot_);
    RestoreEnv(platform::kSessionVariable, previousSession_);
    RestoreEnv("XDG_CONFIG_HOME", previousConfigHome_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string TestSandbox::InstallDir() const {
    return root_ + "/opt/vigilor/";
}

std::string BuiltBinary(const std::string& name) {
    return std::string(VIGILOR_BIN_DIR) + "/" + name;
}

std::string SourcePath(const std::string& relative) {
    return std::string(VIGILOR_SOURCE_DIR) + "/" + relative;
}

} // namespace testing_support
