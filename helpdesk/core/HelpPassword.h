#pragma once

#include <string>

namespace helpdesk {

inline constexpr const char* kHelpDatabasePasswordSetting = "HelpDatabasePassword";

// The help database password of the installation (a root-only setting made
// when the installation is laid out); throws std::runtime_error when it is
// not set.
std::string HelpDatabasePassword();

} // namespace helpdesk
