/*
 * Reads the shared installation settings and secrets from two HKLM keys, and fills those keys from
 * "Name=Value" files. The read functions check that a key exists before opening it, so a missing
 * key yields nullopt values instead of an error. InstallDefaultSettings parses both files before
 * it writes anything.
 */
#include "platform/registry/SystemSettings.h"

#include "platform/registry/RegistryKey.h"
#include "platform/sysroot/AsciiText.h"

#include <fstream>
#include <utility>
#include <vector>

namespace platform {
namespace {

std::optional<std::string> ReadMachineValue(const char* key, const std::string& name) {
    // Open without create throws on a missing key, so the existence check turns that case into
    // nullopt.
    if (!RegistryKey::KeyExists(Hive::LocalMachine, key))
        return std::nullopt;
    return RegistryKey::Open(Hive::LocalMachine, key, Access::Read, false).ReadString(name);
}

[[noreturn]] void BadFile(const std::string& fileName, int line, const std::string& what) {
    throw RegistryError("settings file " + fileName + ", line " + std::to_string(line) + ": " +
                        what);
}

void WriteSettings(const char* key, const SettingsList& settings, KeyVisibility visibility) {
    RegistryKey registryKey =
        RegistryKey::Open(Hive::LocalMachine, key, Access::ReadWrite, true, visibility);
    for (const auto& [name, value] : settings)
        registryKey.WriteString(name, value);
}

} // namespace

// Blank lines and lines starting with ';' are skipped. The value is taken as
// written, up to the end of the line.
SettingsList ReadSettingsFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw RegistryError("cannot read the settings file " + fileName);
    SettingsList settings;
    int number = 0;
    for (const std::string& line : SplitLines(in)) {
        ++number;
        std::string trimmed = Trimmed(line);
        // Only the trimmed copy decides whether a line is blank or a comment, so an indented ';'
        // line is also skipped.
        if (trimmed.empty() || trimmed.front() == ';')
            continue;
        auto eq = line.find('=');
        if (eq == std::string::npos)
            BadFile(fileName, number, "not a Name=Value line");
        std::string name = Trimmed(line.substr(0, eq));
        if (name.empty())
            BadFile(fileName, number, "the name is empty");
        // The name is trimmed, but the value is everything after the first '=' as written. So "
        // Port = 80" gives the name "Port" and the value " 80".
        settings.emplace_back(name, line.substr(eq + 1));
    }
    return settings;
}

std::optional<std::string> ReadInstallSetting(const std::string& name) {
    return ReadMachineValue(kSettingsKey, name);
}

std::vector<std::optional<std::string>> ReadInstallSettings(const std::vector<std::string>& names) {
    if (!RegistryKey::KeyExists(Hive::LocalMachine, kSettingsKey))
        return std::vector<std::optional<std::string>>(names.size());
    return RegistryKey::Open(Hive::LocalMachine, kSettingsKey, Access::Read, false)
        .ReadStrings(names);
}

std::optional<std::string> ReadInstallSecret(const std::string& name) {
    return ReadMachineValue(kSecretsKey, name);
}

void InstallDefaultSettings(const std::string& settingsIni, const std::string& secretsIni) {
    // Both files are parsed before either key is opened, so a bad secrets file stops the install
    // before the settings are written.
    SettingsList settings = ReadSettingsFile(settingsIni);
    SettingsList secrets = ReadSettingsFile(secretsIni);
    WriteSettings(kSettingsKey, settings, KeyVisibility::Everyone);
    WriteSettings(kSecretsKey, secrets, KeyVisibility::RootOnly);
}

} // namespace platform
