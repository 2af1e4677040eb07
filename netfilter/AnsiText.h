#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Byte-level text rules of the filter: the Windows-1250 ("ANSI") case mapping,
// the word characters of whole-word matching and the Polish letters that differ
// between Windows-1250 and ISO-8859-2.
namespace netfilter {

namespace detail {
constexpr std::array<std::uint8_t, 256> MakeLowerTable() {
    std::array<std::uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = static_cast<std::uint8_t>(b);
    }
    for (int b = 'A'; b <= 'Z'; ++b) {
        table[b] = static_cast<std::uint8_t>(b + 32);
    }
    // Š Ś Ť Ž Ź, Ł, Ą, Ş, Ż, Ľ
    table[0x8A] = 0x9A;
    table[0x8C] = 0x9C;
    table[0x8D] = 0x9D;
    table[0x8E] = 0x9E;
    table[0x8F] = 0x9F;
    table[0xA3] = 0xB3;
    table[0xA5] = 0xB9;
    table[0xAA] = 0xBA;
    table[0xAF] = 0xBF;
    table[0xBC] = 0xBE;
    for (int b = 0xC0; b <= 0xDE; ++b) {
        if (b != 0xD7) { // ×
            table[b] = static_cast<std::uint8_t>(b + 32);
        }
    }
    return table;
}

constexpr std::array<bool, 256> MakeWordCharTable() {
    std::array<bool, 256> table{};
    for (int b = 'a'; b <= 'z'; ++b) {
        table[b] = true;
    }
    // ś ź ł ą ż ć ę ń ó in Windows-1250
    for (int b : {0x9C, 0x9F, 0xB3, 0xB9, 0xBF, 0xE6, 0xEA, 0xF1, 0xF3}) {
        table[b] = true;
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 256> kLowerTable = MakeLowerTable();
inline constexpr std::array<bool, 256> kWordCharTable = MakeWordCharTable();
} // namespace detail

// Windows-1250 lower case of one byte.
constexpr std::uint8_t AnsiLower(std::uint8_t b) {
    return detail::kLowerTable[b];
}

// A byte that belongs to a word: a to z and the nine Polish lower-case letters.
// Everything else, digits and capitals included, separates words.
constexpr bool IsWordChar(std::uint8_t b) {
    return detail::kWordCharTable[b];
}

// The text lower-cased by the Windows-1250 rules.
std::string AnsiLowerCase(std::string_view text);
// The text with only the ASCII letters upper-cased.
std::string UpperCase(std::string_view text);

// Ą Ś Ź ą ś ź replaced by their ISO-8859-2 codes; the other Polish letters have
// the same codes in both.
std::string ToIso88592(std::string_view cp1250);

} // namespace netfilter
