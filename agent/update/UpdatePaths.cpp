#include "agent/update/UpdatePaths.h"

#include <algorithm>
#include <filesystem>

namespace agent {

namespace fs = std::filesystem;

bool HasParentStep(const std::string& path) {
    const fs::path steps(path);
    return std::find(steps.begin(), steps.end(), "..") != steps.end();
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
    const fs::path file(path);
    if (!file.is_absolute() || HasParentStep(path))
        return false;
    const auto relative =
        file.lexically_normal().lexically_relative(fs::path(folder + "/").lexically_normal());
    return !relative.empty() && relative != "." && !HasParentStep(relative.string());
}

} // namespace agent
