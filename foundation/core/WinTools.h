#pragma once

#include "platform/process/Process.h"

#include <string>
#include <vector>

namespace foundation {

using platform::SplitCommandLine;

// Starts the program of CommandLine (first word the program, the rest its
// arguments) and waits, without limit, until it is idle for input. False
// when it could not be started.
bool RunProgram(const std::string& CommandLine);

} // namespace foundation
