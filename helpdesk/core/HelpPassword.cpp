#include "helpdesk/core/HelpPassword.h"

#include "platform/registry/SystemSettings.h"
#include "platform/sysroot/DescriptorIo.h"

#include <stdexcept>

namespace helpdesk {

std::string HelpDatabasePassword() {
    std::optional<std::string> password = platform::ReadInstallSecret(kHelpDatabasePasswordSetting);
    if (!password || password->empty())
        throw std::runtime_error(std::string("The installation setting \"") +
                                 kHelpDatabasePasswordSetting + "\" is missing");
    return *password;
}

std::string HelpDatabasePasswordFrom(int fd) {
    constexpr std::size_t kKeyLimit = 4096;
    std::string text;
    platform::ReadToEnd(fd, text, kKeyLimit);
    std::string key = text.substr(0, text.find('\n'));
    if (key.empty())
        throw std::runtime_error("No help key was handed over");
    return key;
}

} // namespace helpdesk
