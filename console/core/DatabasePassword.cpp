#include "console/core/DatabasePassword.h"

#include "platform/registry/SystemSettings.h"

#include <stdexcept>

namespace console {

std::string DatabasePassword() {
    std::optional<std::string> password = platform::ReadInstallSecret("DatabasePassword");
    if (!password || password->empty())
        throw std::runtime_error("The installation setting \"DatabasePassword\" is missing");
    return *password;
}

} // namespace console
