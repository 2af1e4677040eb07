#include "foundation/core/AddressCase.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace foundation {
namespace {

// Capitals of Windows-1250 outside ASCII whose lower case is the next code
// point: Ă Ą Ć Č Ď Đ Ę Ě Ĺ Ľ Ł Ń Ň Ő Ŕ Ř Ś Ş Š Ţ Ť Ů Ű Ź Ż Ž.
constexpr std::array<char32_t, 26> kNextIsLower = {
    0x102, 0x104, 0x106, 0x10C, 0x10E, 0x110, 0x118, 0x11A, 0x139, 0x13D, 0x141, 0x143, 0x147,
    0x150, 0x154, 0x158, 0x15A, 0x15E, 0x160, 0x162, 0x164, 0x16E, 0x170, 0x179, 0x17B, 0x17D};

// Capitals of Windows-1250 from Latin-1, lower case 0x20 above: Á Â Ä Ç É Ë Í Î
// Ó Ô Ö Ú Ü Ý.
constexpr std::array<char32_t, 14> kLatin1Capitals = {0xC1, 0xC2, 0xC4, 0xC7, 0xC9, 0xCB, 0xCD,
                                                      0xCE, 0xD3, 0xD4, 0xD6, 0xDA, 0xDC, 0xDD};

bool Contains(const auto& list, char32_t c) {
    return std::find(list.begin(), list.end(), c) != list.end();
}

char32_t LowerCodePoint(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 0x20;
    if (Contains(kLatin1Capitals, c))
        return c + 0x20;
    if (Contains(kNextIsLower, c))
        return c + 1;
    return c;
}

bool IsContinuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

} // namespace

// Every letter folded here and its lower case take one byte (ASCII) or two
// (U+0080 to U+07FF), so only those sequences are decoded.
std::string FoldAddressCase(std::string_view Address) {
    std::string result(Address);
    for (std::size_t i = 0; i < result.size(); ++i) {
        auto lead = static_cast<std::uint8_t>(result[i]);
        if (lead < 0x80) {
            // The only capitals of ASCII; the lists hold none.
            if (lead >= 'A' && lead <= 'Z')
                result[i] = static_cast<char>(lead + 0x20);
            continue;
        }
        if ((lead & 0xE0) != 0xC0 || i + 1 >= result.size() ||
            !IsContinuation(static_cast<std::uint8_t>(result[i + 1])))
            continue;
        char32_t c = (char32_t(lead & 0x1F) << 6) | (result[i + 1] & 0x3F);
        char32_t lower = LowerCodePoint(c);
        result[i] = static_cast<char>(0xC0 | (lower >> 6));
        result[i + 1] = static_cast<char>(0x80 | (lower & 0x3F));
        ++i;
    }
    return result;
}

} // namespace foundation
