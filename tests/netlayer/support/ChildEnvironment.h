#pragma once

#include <string>
#include <utility>
#include <vector>

namespace netlayer_test {

// This process's environment with the given variables set (replacing any
// earlier value), as "NAME=value" texts for a child.
std::vector<std::string>
MergedEnvironment(const std::vector<std::pair<std::string, std::string>>& additions);

// execve-style pointer array over texts, ending with a null pointer; valid
// while texts lives unchanged.
std::vector<char*> Pointers(std::vector<std::string>& texts);

} // namespace netlayer_test
