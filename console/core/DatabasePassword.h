#pragma once

#include <string>

namespace console {

// The database password of the installation (the root-only setting
// "DatabasePassword"); throws std::runtime_error when it is not set.
std::string DatabasePassword();

} // namespace console
