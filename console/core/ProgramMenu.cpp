#include "console/core/ProgramMenu.h"

#include "foundation/core/InstallPath.h"
#include "foundation/core/WinTools.h"
#include "platform/process/Process.h"
#include "platform/registry/SystemSettings.h"

namespace console {

bool CheckUpdate(const std::string& appDir) {
    return foundation::RunProgram("\"" + appDir + foundation::ProgramTable[2] + "\" /gui");
}

std::string HomePageAddress() {
    return platform::ReadInstallSetting("HomePage").value_or("");
}

bool OpenHomeSite() {
    const std::string address = HomePageAddress();
    return !address.empty() && platform::ShellOpen(address);
}

} // namespace console
