#pragma once

#include <string>
#include <utility>
#include <vector>

namespace netlayer_test {

struct ProgramRun {
    int exitCode = -1; // 128 + signal when killed
    std::string output;
    std::string errors;
    double cpuMilliseconds = 0; // user and system time of the program itself
};

// Runs a program with this process's environment plus `environment` and
// collects what it writes; a run longer than timeoutSeconds is killed.
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment = {},
                      int timeoutSeconds = 60);

} // namespace netlayer_test
