#include "foundation/core/Settings.h"

#include "foundation/core/IOUtils.h"
#include "platform/codepage/Codepage.h"
#include "platform/process/Process.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <system_error>

namespace foundation {
namespace {

std::string ProgramFolder() {
    std::string path = platform::ProgramPath();
    return path.substr(0, path.rfind('/') + 1);
}

} // namespace

TSettings::TSettings() : TSettings(ProgramFolder() + kSettingsFileName) {}

TSettings::TSettings(std::string fileName) : FileName(std::move(fileName)) {
    std::memset(&Record, 0, sizeof Record);
    SetDefaults();
    Load();
}

void TSettings::SetDefaults() {
    Record.FSkin = 1;
    Record.FLastUserName.length = 0;
    Record.FAutoUpdateDb = true;
    Record.FUpdateExeFiles = false;
    Record.FLastUpdate = 0;
    Record.FUpdateInterval = 5;
    Record.FFirstStart = true;
    Record.FSpare1 = 1;
    Record.FSpare2 = 7;
    Record.FSpare3 = 50;
    std::memset(Record.FSpareBlock, 0, sizeof Record.FSpareBlock);
    Record.FProxy.FEnabled = false;
    Record.FProxy.FServer.length = 0;
    Record.FProxy.FPort = -1;
    Record.FProxy.FUser.length = 0;
    Record.FProxy.FPassword.length = 0;
    Record.FExePath.Set(platform::ToCp1250(platform::ProgramPath()));
    Record.FSimpleInterface = false;
}

void TSettings::Load() {
    ReadFileData(FileName, &Record, sizeof Record);
}

// A file made another way (copied in, left by an old version) may be wider:
// it is narrowed before the record, proxy password and all, goes in.
bool TSettings::Save() {
    if (::chmod(FileName.c_str(), S_IRUSR | S_IWUSR) != 0 && errno != ENOENT && errno != ENOTDIR)
        throw std::system_error(errno, std::generic_category(), "Cannot restrict file " + FileName);
    return WriteFileData(FileName, &Record, sizeof Record, 0600);
}

} // namespace foundation
