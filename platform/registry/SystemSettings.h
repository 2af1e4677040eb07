#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Installation settings that every program shares, written by the installation
// into HKLM from the "Name=Value" files of data/settings/.
namespace platform {

inline constexpr const char* kVigilorKey = "\\SOFTWARE\\Quillmoor\\Vigilor1";
inline constexpr const char* kSettingsKey = "\\SOFTWARE\\Quillmoor\\Vigilor1\\Settings";
// Root-only: readable by root alone.
inline constexpr const char* kSecretsKey = "\\SOFTWARE\\Quillmoor\\Vigilor1\\Secrets";

// std::nullopt when the key or the value is missing. A key that exists but
// cannot be read (access denied, corrupt file) throws RegistryError.
std::optional<std::string> ReadInstallSetting(const std::string& name);
// ReadInstallSetting of each name, from one reading of the settings.
std::vector<std::optional<std::string>> ReadInstallSettings(const std::vector<std::string>& names);
std::optional<std::string> ReadInstallSecret(const std::string& name);

using SettingsList = std::vector<std::pair<std::string, std::string>>;

// The "Name=Value" lines of a settings file (';' starts a comment line).
// Throws RegistryError on an unreadable or malformed file.
SettingsList ReadSettingsFile(const std::string& fileName);

// Writes every "Name=Value" line of settingsIni into the settings key and of
// secretsIni into the root-only secrets key (';' starts a comment line).
// Needs root. Throws RegistryError on an unreadable or malformed file, before
// anything is written.
void InstallDefaultSettings(const std::string& settingsIni, const std::string& secretsIni);

} // namespace platform
