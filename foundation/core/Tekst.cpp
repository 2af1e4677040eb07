/*
 * Converts numbers to and from text in hexadecimal and in any base from 2 to 36, pads text, and
 * applies a reversible XOR scramble written as hex. Failures show as a zero result or nullopt, not
 * as exceptions.
 */
#include "foundation/core/Tekst.h"

#include "platform/codepage/HexDigit.h"
#include "platform/sysroot/AsciiText.h"

#include <cstdio>

namespace foundation {

std::string CharString(char Ch, int N) {
    return std::string(N > 0 ? N : 0, Ch);
}

std::string PadLeft(char Ch, std::string_view S, int Width) {
    std::string result(S);
    // A Width at or below the length leaves S unchanged; nothing is cut.
    if (static_cast<int>(S.size()) < Width)
        result.insert(0, Width - S.size(), Ch);
    return result;
}

std::string IntToHexStr(std::int32_t Value, int Digits) {
    char buffer[16];
    // The cast prints the two's-complement pattern: -1 gives "FFFFFFFF", and 255 with Digits 4
    // gives "00FF".
    std::snprintf(buffer, sizeof buffer, "%X", static_cast<std::uint32_t>(Value));
    return PadLeft('0', buffer, Digits);
}

// Accepts [blanks][sign]$digits as a Pascal integer literal does; values
// beyond 32 bits are no number.
std::int32_t HexToInt(std::string_view S) {
    std::string text =
        S.find('$') == std::string_view::npos ? "$" + std::string(S) : std::string(S);
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    if (pos >= text.size() || text[pos] != '$')
        return 0;
    ++pos;
    if (pos >= text.size())
        return 0;
    // Accumulating in 64 bits lets the check below catch a value past 32 bits before it wraps.
    // "$FFFFFFFF" passes and reads as -1.
    std::uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        int digit = platform::HexDigitValue(text[pos]);
        if (digit < 0)
            return 0;
        value = value * 16 + digit;
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    // The sign is applied to the unsigned pattern: "-$10" gives 0u - 16, which is -16.
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

std::string IntToBase(std::uint32_t Value, int Width, int Base) {
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // An unsupported base yields only padding zeros, Width of them.
    if (Base < 2 || Base > 36)
        return PadLeft('0', "", Width);
    std::string digits;
    // do/while writes at least one digit, so 0 gives "0". 10 in base 2 with Width 8 gives
    // "00001010".
    do {
        digits.insert(digits.begin(), kDigits[Value % Base]);
        Value /= Base;
    } while (Value != 0);
    return PadLeft('0', digits, Width);
}

std::int32_t BaseToInt(std::string_view S, int Base) {
    std::uint32_t sum = 0;
    std::uint32_t weight = 1;
    for (auto it = S.rbegin(); it != S.rend(); ++it) {
        int code = static_cast<unsigned char>(platform::AsciiUpper(*it));
        // For "1F" in base 16, 'F' is 70 - 55 = 15 at weight 1 and '1' is 1 at weight 16, a sum of
        // 31. The unsigned arithmetic wraps modulo 2^32.
        int digit = code < 'A' ? code - '0' : code - ('A' - 10);
        sum += static_cast<std::uint32_t>(digit) * weight;
        weight *= static_cast<std::uint32_t>(Base);
    }
    return static_cast<std::int32_t>(sum);
}

std::string XorHexEncode(std::string_view Key, std::string_view Text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string result;
    result.reserve(Text.size() * 2);
    for (std::size_t i = 0; i < Text.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(Text[i]);
        if (!Key.empty())
            byte ^= static_cast<unsigned char>(Key[i % Key.size()]);
        result += kHex[byte >> 4];
        result += kHex[byte & 0x0F];
    }
    return result;
}

std::optional<std::string> XorHexDecode(std::string_view Key, std::string_view Hex) {
    if (Hex.size() % 2 != 0)
        return std::nullopt;
    std::string result;
    result.reserve(Hex.size() / 2);
    for (std::size_t i = 0; i < Hex.size(); i += 2) {
        int high = platform::HexDigitValue(Hex[i]);
        int low = platform::HexDigitValue(Hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        auto byte = static_cast<unsigned char>(high * 16 + low);
        if (!Key.empty())
            byte ^= static_cast<unsigned char>(Key[(i / 2) % Key.size()]);
        result += static_cast<char>(byte);
    }
    return result;
}

} // namespace foundation
