// vigilor-mkhelp: builds the shipped help database "vigilor.sbd" from the
// topic sources of data/help/.
#include "data/mkhelp/ShippedHelp.h"
#include "helpdesk/core/HelpPassword.h"
#include "platform/registry/SystemSettings.h"

#include <iostream>
#include <stdexcept>
#include <string>

namespace {

const char* const kUsage =
    "usage: vigilor-mkhelp <source folder> <help file> [--secrets <Secrets.ini>]\n"
    "Without --secrets the help database password is read from the installation settings.\n";

std::string PasswordFromSecrets(const std::string& file) {
    for (const auto& [name, value] : platform::ReadSettingsFile(file))
        if (name == helpdesk::kHelpDatabasePasswordSetting)
            return value;
    throw std::runtime_error(file + " holds no " + helpdesk::kHelpDatabasePasswordSetting);
}

} // namespace

int main(int argc, char** argv) {
    const bool withSecrets = argc == 5 && std::string(argv[3]) == "--secrets";
    if (argc != 3 && !withSecrets) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        const std::string password =
            withSecrets ? PasswordFromSecrets(argv[4]) : helpdesk::HelpDatabasePassword();
        mkhelp::BuildShippedHelp(argv[1], argv[2], password);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "vigilor-mkhelp: " << e.what() << "\n";
        return 1;
    }
}
