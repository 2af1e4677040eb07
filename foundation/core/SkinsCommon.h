#pragma once

#include <cstdint>

// The six looks a user can choose for the console and the updater, stored as
// one byte of the settings record, turned into a theme and a hue shift.
namespace foundation {

enum class TThemeClass { TTeTheme, TTeThemeLuna, TTeThemeLines, TTeThemeMetalLuna, TTeThemeKDE };

// Skin 0 is the plain theme and leaves HueShift as the caller had it; any
// number above 5 raises internal error ZRT76.
void SkinToTheme(std::uint8_t Skin, TThemeClass& ThemeClass, std::int32_t& HueShift);

} // namespace foundation
