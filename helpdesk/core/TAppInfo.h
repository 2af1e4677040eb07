#pragma once

#include <string>

namespace helpdesk {

// What every window of the help program reads about the program: its name
// and version, its registry keys, the help database last opened and whether
// the author's edit layout is allowed.
struct TAppInfo {
    TAppInfo();

    bool DeveloperFlag = false;
    std::string AppFolder;
    std::string DatabaseFile;
    std::string AppName = "Scroll Binder";
    std::string KeyName = "SBk1";
    std::string Version = "1.0.6";
    std::string DatabaseVersion = "1.0";
    std::string RegistryKey;
    std::string FormsKey;
    std::string GridsKey;
};

} // namespace helpdesk
