#include "helpdesk/core/HelpPassword.h"

#include "platform/registry/SystemSettings.h"

#include <stdexcept>

namespace helpdesk {

std::string HelpDatabasePassword() {
    std::optional<std::string> password = platform::ReadInstallSecret(kHelpDatabasePasswordSetting);
    if (!password || password->empty())
        throw std::runtime_error(std::string("The installation setting \"") +
                                 kHelpDatabasePasswordSetting + "\" is missing");
    return *password;
}

} // namespace helpdesk
