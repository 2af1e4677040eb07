#include "foundation/core/QMApp.h"

#include "foundation/core/IOUtils.h"
#include "foundation/core/Version.h"
#include "platform/process/Process.h"
#include "platform/sysroot/AsciiText.h"

#include <fstream>

namespace foundation {

TQMApp::TQMApp(const std::string& Code) {
    std::string program = platform::ProgramPath();
    AppDir = WithBackslash(program.substr(0, program.rfind('/') + 1));
    DBDir = AppDir + "DB/";
    SetAppCode(Code);
    AppName = Code;
    Version = GetFileVersion();
    DBVersion = "1.0";
}

void TQMApp::SetAppCode(const std::string& Code) {
    if (Code == AppCode && !RegKey.empty())
        return;
    AppCode = Code;
    RegKey = "\\SOFTWARE\\Quillmoor\\" + Code;
    FormsKey = RegKey + "\\Forms\\";
    GridsKey = RegKey + "\\Grids\\";
    IniFileName = WithBackslash(AppDir) + Code + ".ini";
}

void TQMApp::AddAppInfo(std::vector<std::string>& Strings) const {
    Strings.push_back(">>>> Ini File <<<<");
    Strings.push_back("IniFile: " + IniFileName);
    Strings.push_back("Content: ");
    if (std::ifstream ini(IniFileName); ini) {
        for (const std::string& line : platform::SplitLines(ini))
            Strings.push_back(line);
        Strings.push_back(" ");
    }
    Strings.push_back(">>>> App Info <<<<");
    Strings.push_back("AppCode: " + AppCode);
    Strings.push_back("AppDir: " + AppDir);
    Strings.push_back("DBDir: " + DBDir);
    Strings.push_back("AppName: " + AppName);
    Strings.push_back("Version: " + Version);
    Strings.push_back("DBVersion: " + DBVersion);
}

std::string TQMApp::GetFileVersion() {
    return kVigilorVersion;
}

} // namespace foundation
