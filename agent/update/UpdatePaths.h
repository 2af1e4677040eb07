#pragma once

#include <string>

// Name rules shared by the installation steps: nothing named by a
// downloaded file may reach outside the folder it belongs to.
namespace agent {

// True when a step of the path is "..".
bool HasParentStep(const std::string& path);

// True when path is absolute, has no ".." step and names something strictly
// inside folder.
bool IsInsideFolder(const std::string& path, const std::string& folder);

} // namespace agent
