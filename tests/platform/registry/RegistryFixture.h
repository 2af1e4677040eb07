#pragma once

#include "platform/registry/RegistryKey.h"
#include "tests/common/TestSandbox.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace registry_test {

// A sandboxed system root (HKLM) and config folder (HKCU).
class RegistryFixture : public testing::Test {
protected:

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static std::string ValuesFile(platform::Hive hive, const std::string& relativeFolder) {
        return platform::RegistryKey::HiveFolder(hive) + "/" + relativeFolder + "/values.ini";
    }

    // Runs body in a child process as `nobody`; returns its exit code.
    static int RunAsNobody(const std::function<int()>& body) {
        pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(100);
            int rc = 101;
            try {
                rc = body();
            } catch (...) {
            }
            ::_exit(rc);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 102;
    }

    // 0 when body throws a RegistryError whose message contains expected.
    static int ExpectRegistryError(const std::function<void()>& body, const std::string& expected) {
        try {
            body();
        } catch (const platform::RegistryError& error) {
            return std::string(error.what()).find(expected) != std::string::npos ? 0 : 2;
        }
        return 1;
    }

    testing_support::TestSandbox sandbox_;
};

} // namespace registry_test
