#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace helpdesk {

// The help program's six switches, kept as the 6-byte binary value
// "AppSettings" under its key in HKEY_CURRENT_USER. Creating it points the
// registry routines at that key and loads the value over the defaults.
class TSettings {
public:
    explicit TSettings(std::string RegistryKey);

    void Load();
    void Save();

    bool Reserved0 = true;
    bool EditMode = false;
    bool AppendNotExists = true;
    bool ShowTopicIDColumn = true;
    bool ShowCaptionColumn = true;
    bool ShowCodeColumn = true;

    static constexpr const char* kValueName = "AppSettings";

private:
    std::array<std::uint8_t, 6> Bytes() const;
    std::string registryKey_;
};

} // namespace helpdesk
