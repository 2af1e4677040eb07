#pragma once

#include <string>
#include <vector>

namespace foundation {

// Splits a command line at blanks; double quotes group blanks into one
// argument and are removed.
std::vector<std::string> SplitCommandLine(const std::string& CommandLine);

// Starts the program of CommandLine (first word the program, the rest its
// arguments) and waits, without limit, until it is idle for input. False
// when it could not be started.
bool RunProgram(const std::string& CommandLine);

} // namespace foundation
