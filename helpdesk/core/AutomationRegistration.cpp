#include "helpdesk/core/AutomationRegistration.h"

#include "platform/sysroot/SystemRoot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace helpdesk {

std::string AutomationServiceFile() {
    return platform::SystemPath("/usr/share/dbus-1/services/") + kAutomationServiceName +
           ".service";
}

void RegisterAutomationServer(const std::string& ProgramPath) {
    const std::string file = AutomationServiceFile();
    const std::string folder = file.substr(0, file.find_last_of('/'));
    if (!platform::MakeDirectories(folder, 0755))
        throw std::runtime_error("Cannot create the folder " + folder);
    const std::string partial = file + ".new";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << "[D-BUS Service]\nName=" << kAutomationServiceName << "\nExec=" << ProgramPath
            << " -AUTOMATION\n";
        out.close();
        if (!out)
            throw std::runtime_error("Cannot write " + partial);
    }
    if (std::rename(partial.c_str(), file.c_str()) != 0) {
        std::string reason = std::strerror(errno);
        std::remove(partial.c_str());
        throw std::runtime_error("Cannot write " + file + ": " + reason);
    }
}

bool UnregisterAutomationServer() {
    const std::string file = AutomationServiceFile();
    if (std::remove(file.c_str()) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throw std::runtime_error("Cannot remove " + file + ": " + std::strerror(errno));
}

} // namespace helpdesk
