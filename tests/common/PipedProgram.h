#pragma once

#include "platform/process/ChildEnvironment.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

// A program running beside a test with its standard input and output on
// pipes the test holds; the caller closes both descriptors and reaps it.
struct PipedProgram {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
};

// Starts path with args in this process's environment plus environment;
// throws std::runtime_error when it cannot.
PipedProgram StartWithPipes(const std::string& path, const std::vector<std::string>& args,
                            const platform::EnvironmentAdditions& environment = {});

} // namespace testing_support
