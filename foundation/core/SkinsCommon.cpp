/*
 * Maps a skin byte to a theme and a hue shift by indexing a fixed table of six rows. An index past
 * the table raises internal error ZRT76 before either output is written.
 */
#include "foundation/core/SkinsCommon.h"

#include "foundation/core/InternalError.h"

#include <array>
#include <optional>

namespace foundation {

namespace {

struct SkinRow {
    TThemeClass Theme;
    std::optional<std::int32_t> HueShift; // none: the caller's stays
};

// Indexed by skin number. Skins 2 and 3 share the lines theme and differ only in hue shift.
constexpr std::array<SkinRow, 6> kSkins{{
    {TThemeClass::TTeTheme, std::nullopt},
    {TThemeClass::TTeThemeLuna, -125},
    {TThemeClass::TTeThemeLines, 20},
    {TThemeClass::TTeThemeLines, -125},
    {TThemeClass::TTeThemeMetalLuna, 0},
    {TThemeClass::TTeThemeKDE, 0},
}};

} // namespace

void SkinToTheme(std::uint8_t Skin, TThemeClass& ThemeClass, std::int32_t& HueShift) {
    if (Skin >= kSkins.size())
        RaiseInternalError("ZRT76", "Unhandled skin!");
    ThemeClass = kSkins[Skin].Theme;
    if (kSkins[Skin].HueShift)
        HueShift = *kSkins[Skin].HueShift;
}

} // namespace foundation
