#pragma once

#include "tests/common/AsNobody.h"

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace foundation_test {

using testing_support::kNobody;

struct ChildResult {
    int exitCode;       // 128 + signal when killed
    std::string output; // what it wrote to stdout
};

// Runs a program to its end, as the given user (root: unchanged), with extra
// environment variables, and collects its standard output.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     uid_t uid = 0,
                     const std::vector<std::pair<std::string, std::string>>& env = {});

// Creates an empty file every user may write (a capture file for a child
// running as nobody).
void CreateSharedFile(const std::string& path);

// Waits (bounded) until the file contains the text; false on time-out.
bool WaitForText(const std::string& path, const std::string& text, int timeoutMs = 10000);

} // namespace foundation_test
