// A program that runs with more rights than its caller's (set-user-id root,
// as the provider finds itself in some programs) takes none of its caller's
// variables: not the system root, the registry folder, the search path or the
// message log.

#include "tests/common/AsNobody.h"
#include "tests/common/TestSandbox.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::TestSandbox;

class SecureEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root, to make a set-user-id program";
        // nobody reaches the sandbox, writes the log folder and runs the tool.
        fs::permissions(sandbox.Root(), fs::perms(0755));
        // A root is used only when it is root's.
        fs::create_directories(Path("fake-root"));
        fs::create_directories(Path("shared"));
        fs::permissions(Path("shared"), fs::perms(0777));
        fs::create_directories(Path("bin"));
        std::ofstream(Path("bin/vigilor-probe-tool")) << "#!/bin/sh\n";
        fs::permissions(Path("bin/vigilor-probe-tool"), fs::perms(0755));
    }

    std::string Path(const std::string& name) const { return sandbox.Root() + "/" + name; }

    // The probe's lines, run as nobody with every variable pointing into the
    // sandbox.
    std::map<std::string, std::string> RunAsNobody(const std::string& probe) {
        std::string output = Path("shared/probe.out");
        int rc = testing_support::RunAsNobody([&] {
            ::setenv("VIGILOR_ROOT", Path("fake-root").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
            ::setenv("PATH", Path("bin").c_str(), 1);
            ::setenv("VIGILOR_MESSAGEBOX_LOG", Path("shared/messages.log").c_str(), 1);
            int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0)
                return 103;
            ::execl(probe.c_str(), probe.c_str(), nullptr);
            return 104;
        });
        EXPECT_EQ(rc, 0);
        std::map<std::string, std::string> lines;
        std::ifstream in(output);
        for (std::string line; std::getline(in, line);)
            if (auto equals = line.find('='); equals != std::string::npos)
                lines[line.substr(0, equals)] = line.substr(equals + 1);
        fs::remove(output);
        return lines;
    }

    TestSandbox sandbox;
};

TEST_F(SecureEnvironment, AProgramWithTheCallersRightsTakesTheCallersVariables) {
    auto seen = RunAsNobody(testing_support::BuiltBinary("platform-secure-env-probe"));
    EXPECT_EQ(seen["secure"], "0");
    EXPECT_EQ(seen["root"], Path("fake-root"));
    EXPECT_EQ(seen["config"], Path("config") + "/vigilor/registry");
    EXPECT_EQ(seen["tool"], Path("bin/vigilor-probe-tool"));
    EXPECT_TRUE(fs::exists(Path("shared/messages.log")));
}

TEST_F(SecureEnvironment, ASetUserIdProgramTakesNoneOfTheCallersVariables) {
    std::string probe = Path("setuid-probe");
    fs::copy_file(testing_support::BuiltBinary("platform-secure-env-probe"), probe);
    ASSERT_EQ(::chown(probe.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(probe.c_str(), 04755), 0);

    auto seen = RunAsNobody(probe);
    if (seen["secure"] != "1")
        GTEST_SKIP() << "the sandbox's file system ignores set-user-id bits";
    EXPECT_EQ(seen["root"], "");
    EXPECT_EQ(seen["config"].rfind(sandbox.Root(), 0), std::string::npos) << seen["config"];
    EXPECT_EQ(seen["tool"], "");
    EXPECT_FALSE(fs::exists(Path("shared/messages.log")));
}

} // namespace
