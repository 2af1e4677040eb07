#pragma once

#include <functional>
#include <string>

namespace agent {

// The folders the placeholders of "replace.ini" stand for, each without its
// trailing separator.
struct FolderPlaceholders {
    std::string windowsDir; // "%windir%"
    std::string systemDir;  // "%winsysdir%"
    std::string appDir;     // "%appdir%": the install folder
};

// Replaces every "%windir%", then "%winsysdir%", then "%appdir%" (case-sensitive).
std::string ExpandFolderPlaceholders(const std::string& Text, const FolderPlaceholders& folders);

// Schedules every [replace] entry of IniPath for the next restart. Sources
// must carry a valid signature and targets must lie inside the install folder.
// On any failure logs "Błąd instalacji pliku <source> <message>" through
// appendLog, deletes the sources of all keys and returns false.
bool ApplyReplaceIni(const std::string& IniPath, const FolderPlaceholders& folders,
                     const std::string& publicKeyHex,
                     const std::function<void(const std::string&)>& appendLog);

} // namespace agent
