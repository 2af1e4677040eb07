#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace install_test {

// The install folder as the installed programs see it.
inline constexpr const char* kInstallDir = "/opt/vigilor/";
inline constexpr const char* kProvider = "/opt/vigilor/libvnetlay.so";
inline constexpr const char* kVigilorKey = "\\SOFTWARE\\Quillmoor\\Vigilor1";
inline constexpr const char* kSettingsKey = "\\SOFTWARE\\Quillmoor\\Vigilor1\\Settings";
inline constexpr const char* kSecretsKey = "\\SOFTWARE\\Quillmoor\\Vigilor1\\Secrets";

std::string BuildDir();

// `cmake --install` of the whole build with DESTDIR=root; throws with the
// output when it fails.
void InstallWithCMake(const std::string& root);

// A registry value of the system under root (vigilor-reg); nullopt when missing.
std::optional<std::string> RegistryValue(const std::string& root, const std::string& key,
                                         const std::string& name);

struct PathInfo {
    bool exists = false;
    bool directory = false;
    bool symlink = false;
    mode_t mode = 0; // permission bits only
    uid_t uid = 0;
    gid_t gid = 0;
    std::string linkTarget;
};
// lstat: a symbolic link is reported as such.
PathInfo Inspect(const std::string& path);

std::vector<std::string> Lines(const std::string& path);

// The value of the first "key=value" line of a desktop entry, unit or ini file.
std::optional<std::string> KeyValue(const std::string& path, const std::string& key);

// The shipped value of a setting of data/settings/ (Settings.ini, Secrets.ini).
std::string ShippedValue(const std::string& file, const std::string& name);

// A listed word of the shipped word list (category P, plain ASCII).
std::string ListedWord();

} // namespace install_test
