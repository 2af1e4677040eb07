#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

// This process's environment for a child: the additions set (replacing any
// earlier value) and the removals gone, as "NAME=value" texts.
std::vector<std::string> BuildEnvironment(const EnvironmentAdditions& additions,
                                          const std::vector<std::string>& removals = {});

// An execve-style pointer array over texts, ending with a null pointer;
// valid while texts lives unchanged.
std::vector<char*> ExecPointers(std::vector<std::string>& texts);

} // namespace platform
