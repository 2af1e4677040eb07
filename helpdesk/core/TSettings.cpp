/*
 * Keeps six switches in the current user's registry as one six-byte binary value, one byte per
 * switch in declaration order, nonzero meaning true. The constructor points the global registry
 * routines at its key before Load, so Load and Save depend on that.
 */
#include "helpdesk/core/TSettings.h"

#include "helpdesk/core/RegistryUtils.h"

namespace helpdesk {

TSettings::TSettings(std::string RegistryKey) : registryKey_(std::move(RegistryKey)) {
    SetGlobalRegistry(platform::Hive::CurrentUser, registryKey_);
    Load();
}

// Load maps the bytes back in this same order, so the two lists must change together.
std::array<std::uint8_t, 6> TSettings::Bytes() const {
    return {Reserved0,         EditMode,          AppendNotExists,
            ShowTopicIDColumn, ShowCaptionColumn, ShowCodeColumn};
}

void TSettings::Load() {
    if (!ZmiennaRejestrowaIstnieje(kValueName))
        return;
    std::array<std::uint8_t, 6> bytes = Bytes();
    GetRegistryBinary(kValueName, bytes.data(), static_cast<int>(bytes.size()));
    bool* fields[] = {&Reserved0,         &EditMode,          &AppendNotExists,
                      &ShowTopicIDColumn, &ShowCaptionColumn, &ShowCodeColumn};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        *fields[i] = bytes[i] != 0;
}

void TSettings::Save() {
    std::array<std::uint8_t, 6> bytes = Bytes();
    // A missing value is created first; the write after it runs in both cases.
    if (!ZmiennaRejestrowaIstnieje(kValueName))
        CreateRegistryBinary(kValueName, bytes.data(), static_cast<int>(bytes.size()));
    SetRegistryBinary(kValueName, bytes.data(), static_cast<int>(bytes.size()));
}

} // namespace helpdesk
