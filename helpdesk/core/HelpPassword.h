#pragma once

#include "foundation/ui/ScrollbinderContract.h"

#include <string>

namespace helpdesk {

inline constexpr const char* kHelpDatabasePasswordSetting = foundation::ui::kHelpKeySetting;

// The help database password of the installation (a root-only setting made
// when the installation is laid out); throws std::runtime_error when it is
// not set.
std::string HelpDatabasePassword();

// The help key a root program hands over on a descriptor (the help
// program's standard input): its first line, at most 4 KiB; throws
// std::runtime_error when none comes.
std::string HelpDatabasePasswordFrom(int fd);

} // namespace helpdesk
