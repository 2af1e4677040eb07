/*
 * Installs the [replace] section of a replace.ini: each key names a file beside the ini, and each
 * value names where it goes, with %windir%, %winsysdir% and %appdir% expanded. ApplyReplaceIni
 * checks the entries first: the source must lie inside the ini's folder, the target inside the
 * install folder, and the signature must be valid. Only then does it hand the moves to
 * foundation::RestartReplace. On any error it logs the entry in hand and deletes the listed
 * sources.
 */
#include "agent/update/ReplaceIni.h"

#include "agent/update/UpdatePaths.h"
#include "foundation/core/IOUtils.h"
#include "foundation/core/ReplaceAtRestart.h"
#include "foundation/core/StrUtils.h"
#include "foundation/update/UpdateSignature.h"
#include "platform/codepage/Codepage.h"
#include "platform/sysroot/AsciiText.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace agent {

namespace fs = std::filesystem;

namespace {

using IniPairs = std::vector<std::pair<std::string, std::string>>;

// Names arrive in Windows-1250 and may use a backslash as the separator.
std::string AsPath(const std::string& name) {
    std::string path = platform::FromCp1250(name);
    // Windows-style names such as "sub\a.dll" become "sub/a.dll".
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The key=value lines of [replace], in file order (names as UTF-8).
IniPairs ReadReplaceSection(const std::string& iniPath) {
    std::ifstream in(iniPath, std::ios::binary);
    IniPairs pairs;
    bool inSection = false;
    for (std::string line : platform::SplitLines(in)) {
        line = platform::Trimmed(line);
        if (line.starts_with("[")) {
            // Any section header switches reading on or off; only [replace], in any case, turns it
            // on.
            inSection = platform::Lower(line) == "[replace]";
            continue;
        }
        auto equals = line.find('=');
        if (!inSection || line.empty() || line.starts_with(";") || equals == std::string::npos)
            continue;
        // Key and value are trimmed separately, so "a.dll = %appdir%/" gives the pair ("a.dll",
        // "%appdir%/").
        pairs.emplace_back(AsPath(platform::Trimmed(line.substr(0, equals))),
                           AsPath(platform::Trimmed(line.substr(equals + 1))));
    }
    return pairs;
}

void CheckSourceInside(const std::string& folder, const std::string& key,
                       const std::string& source) {
    if (!IsInsideFolder(source, folder))
        throw std::runtime_error("Nazwa pliku poza folderem aktualizacji: " + key);
}

std::string TargetOf(const std::string& key, const std::string& value,
                     const FolderPlaceholders& folders) {
    std::string target = ExpandFolderPlaceholders(value, folders);
    // A value ending in "%" or "/" names a folder, so the key is appended: key "a.dll" with value
    // "%appdir%" gives the install folder, a separator, then "a.dll".
    if (value.ends_with("%") || value.ends_with("/"))
        target = foundation::WithBackslash(target) + key;
    if (!IsInsideFolder(target, folders.appDir))
        throw std::runtime_error("Plik docelowy poza folderem instalacji: " + target);
    return target;
}

void DeleteSources(const std::string& folder, const IniPairs& pairs,
                   const FolderPlaceholders& folders) {
    for (const auto& [key, value] : pairs) {
        std::error_code ignored;
        std::string source = ExpandFolderPlaceholders(folder + key, folders);
        // A source whose expansion leaves the folder is not removed; removal errors are ignored.
        if (IsInsideFolder(source, folder))
            fs::remove(source, ignored);
    }
}

} // namespace

std::string ExpandFolderPlaceholders(const std::string& Text, const FolderPlaceholders& folders) {
    std::string result = Text;
    foundation::ReplaceAll(result, "%windir%", folders.windowsDir);
    foundation::ReplaceAll(result, "%winsysdir%", folders.systemDir);
    foundation::ReplaceAll(result, "%appdir%", folders.appDir);
    return result;
}

bool ApplyReplaceIni(const std::string& IniPath, const FolderPlaceholders& folders,
                     const std::string& publicKeyHex,
                     const std::function<void(const std::string&)>& appendLog) {
    // Sources are named relative to the ini's own folder.
    const std::string folder = foundation::WithBackslash(fs::path(IniPath).parent_path().string());
    const IniPairs pairs = ReadReplaceSection(IniPath);
    std::string source;
    try {
        // Every entry is checked before the first is scheduled, so a refused
        // one leaves nothing pending.
        std::vector<std::pair<std::string, std::string>> moves;
        for (const auto& [key, value] : pairs) {
            source = ExpandFolderPlaceholders(folder + key, folders);
            CheckSourceInside(folder, key, source);
            // An entry with an empty value is still checked, and still deleted on failure, but is
            // never moved.
            if (value.empty())
                continue;
            // The target is worked out before the signature is checked, so a bad target is
            // reported ahead of a bad signature.
            moves.emplace_back(source, TargetOf(key, value, folders));
            if (!foundation::VerifyUpdateSignature(source, publicKeyHex))
                throw std::runtime_error("Brak prawidłowego podpisu pliku");
        }
        for (const auto& [from, to] : moves) {
            // source is kept current so the log names the file that failed.
            source = from;
            foundation::RestartReplace(from, to);
        }
        return true;
    } catch (const std::exception& e) {
        appendLog("Błąd instalacji pliku " + source + " " + e.what());
        DeleteSources(folder, pairs, folders);
        return false;
    }
}

} // namespace agent
