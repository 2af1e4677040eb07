#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Where the installation is and which programs the service may start.
namespace foundation {

inline constexpr const char* kVigilorKey = "\\SOFTWARE\\Quillmoor\\Vigilor1";
inline constexpr const char* kInstallPathValue = "VigilorPath";

// The install folder from HKLM kVigilorKey "VigilorPath", ending with a
// separator; empty when the value is missing (paths built from it are then
// relative to the current folder). Read on first use; read again only when
// the system root changes. An unreadable registry shows a box
// "Vigilor - Błąd (UCommon.Initialization)" and gives empty.
std::string InstallDir();

// Programs by index; the service control code of a program is 160 + index.
inline constexpr std::array<const char*, 5> ProgramTable = {"vigilor", "vigilortray",
                                                            "vigilorupdate", "xupdate", "xupdatew"};
inline constexpr int kProgramControlBase = 160;
inline constexpr const char* kServiceName = "Vigilor";

// Index in ProgramTable of a file name (compared exactly, after lower-casing).
std::optional<int> ProgramIndex(std::string_view fileName);

} // namespace foundation
