#pragma once

#include "foundation/core/RegUtils.h"

#include <string>
#include <vector>

namespace foundation {

// What every program knows about itself: folders, registry key, version and
// ini file, and how it describes itself in an error report.
class TQMApp {
public:
    explicit TQMApp(const std::string& AppCode);
    virtual ~TQMApp() = default;

    // Moves the registry keys and the ini file to another application code;
    // the same code changes nothing.
    void SetAppCode(const std::string& Code);
    // Appends the ini file's content and the program's facts to Strings.
    virtual void AddAppInfo(std::vector<std::string>& Strings) const;
    // Version of the running program.
    static std::string GetFileVersion();

    std::string AppCode;
    std::string AppDir; // running program's folder, with a trailing separator
    std::string DBDir;  // AppDir + "DB/"
    std::string AppName;
    std::string Version;
    std::string DBVersion;
    HKEY RegRoot = HKEY_CURRENT_USER;
    std::string RegKey; // "\SOFTWARE\Quillmoor\" + AppCode
    std::string FormsKey;
    std::string GridsKey;
    std::string IniFileName; // AppDir + AppCode + ".ini"
};

} // namespace foundation
