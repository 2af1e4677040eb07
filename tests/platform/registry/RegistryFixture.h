#pragma once

#include "platform/registry/RegistryKey.h"
#include "tests/common/AsNobody.h"
#include "tests/common/FileText.h"
#include "tests/common/TestSandbox.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace registry_test {

// The key the tests read and write, the one that holds Vigilor's settings.
inline constexpr const char* kVigilorKey = "\\SOFTWARE\\Quillmoor\\Vigilor1";

// A sandboxed system root (HKLM) and config folder (HKCU).
class RegistryFixture : public testing::Test {
protected:
    static std::string ValuesFile(platform::Hive hive, const std::string& relativeFolder) {
        return platform::RegistryKey::HiveFolder(hive) + "/" + relativeFolder + "/values.ini";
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
