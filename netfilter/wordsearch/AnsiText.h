#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Byte-level text rules of the filter. A page or a query may be Windows-1250,
// ISO-8859-2 or UTF-8, and the filter does not know which: the letter case is
// folded in all three at once, and a text is read as UTF-8 wherever its bytes
// form a UTF-8 sequence, byte by byte elsewhere.
//
// UTF-8 is recognised only for the leads that are no Polish letter in the
// single-byte code pages, since those are often followed by bytes of 80..BF
// there: C2..C5 (two bytes: symbols, then the Latin letters U+00C0..U+017F,
// the Polish ones among them), E0..EF but E6 and EA (three bytes: signs such
// as „ ” – … €) and F0, F2, F4 (four bytes). A Windows-1250 capital such as
// Ó (D3) before Ł (A3), or ę (EA) before ś (9C) and » (BB), stays a pair or a
// triple of Windows-1250 characters.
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
    // Windows-1250: Š Ś Ť Ž Ź, Ł, Ą, Ş, Ż
    table[0x8A] = 0x9A;
    table[0x8C] = 0x9C;
    table[0x8D] = 0x9D;
    table[0x8E] = 0x9E;
    table[0x8F] = 0x9F;
    table[0xA3] = 0xB3;
    table[0xA5] = 0xB9;
    table[0xAA] = 0xBA;
    table[0xAF] = 0xBF;
    // ISO-8859-2: Ą Ś Ź (the other Polish capitals share their codes with
    // Windows-1250). BC stays: it is ISO-8859-2's ź.
    table[0xA1] = 0xB1;
    table[0xA6] = 0xB6;
    table[0xAC] = 0xBC;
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
    // ś ź ł ą ż ć ę ń ó in Windows-1250, then ą ś ź in ISO-8859-2
    for (int b : {0x9C, 0x9F, 0xB3, 0xB9, 0xBF, 0xE6, 0xEA, 0xF1, 0xF3, 0xB1, 0xB6, 0xBC}) {
        table[b] = true;
    }
    return table;
}

// Bytes a UTF-8 lead announces, 0 for a byte that starts no sequence. E6,
// EA, F1 and F3 are ć, ę, ń and ó in both single-byte code pages, often
// before ś, ź, ł or a quotation mark (80..BF): they stay single bytes, which
// costs the UTF-8 characters U+6000..U+6FFF, U+A000..U+AFFF and two planes.
constexpr std::array<std::uint8_t, 256> MakeLeadLengthTable() {
    std::array<std::uint8_t, 256> table{};
    for (int b = 0xC2; b <= 0xC5; ++b) {
        table[b] = 2;
    }
    for (int b = 0xE0; b <= 0xEF; ++b) {
        table[b] = b == 0xE6 || b == 0xEA ? 0 : 3;
    }
    for (int b : {0xF0, 0xF2, 0xF4}) {
        table[b] = 4;
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 256> kLowerTable = MakeLowerTable();
inline constexpr std::array<bool, 256> kWordCharTable = MakeWordCharTable();
inline constexpr std::array<std::uint8_t, 256> kLeadLength = MakeLeadLengthTable();
} // namespace detail

// Lower case of one byte on its own, in Windows-1250 and ISO-8859-2 alike.
constexpr std::uint8_t AnsiLower(std::uint8_t b) {
    return detail::kLowerTable[b];
}

// A lower-case byte that is a letter on its own: a to z and the Polish
// lower-case letters of Windows-1250 and ISO-8859-2. Every other byte on its
// own, digits included, separates words.
constexpr bool IsWordChar(std::uint8_t b) {
    return detail::kWordCharTable[b];
}

// Length (2..4) of the UTF-8 sequence that starts at text[i], or 0 when no
// recognised one starts there.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i);

// One character of a text: a UTF-8 sequence or a single byte.
struct TextChar {
    std::size_t length;
    // A letter of either case: a single byte whose lower case is a word
    // character, or a two-byte UTF-8 Latin letter (U+00C0..U+017F but × ÷).
    bool letter;
};

namespace detail {
TextChar SequenceCharAt(std::string_view text, std::size_t i);
}

// The character that starts at text[i] (i < size).
inline TextChar CharAt(std::string_view text, std::size_t i) {
    auto b = static_cast<std::uint8_t>(text[i]);
    if (detail::kLeadLength[b] == 0) {
        return {1, IsWordChar(AnsiLower(b))};
    }
    return detail::SequenceCharAt(text, i);
}

// Where the character that holds text[i] starts (i < size).
std::size_t CharStart(std::string_view text, std::size_t i);

// The text with its capitals folded to lower case: ASCII, the capitals of
// Windows-1250 and ISO-8859-2, and the UTF-8 Latin capitals. The length and
// every line end stay where they were.
std::string AnsiLowerCase(std::string_view text);
// The same into a buffer the caller keeps, so a scan of every read reuses its memory.
void AnsiLowerCaseInto(std::string_view text, std::string& into);
// The lower case of the characters of text that hold text[begin..end), read
// as the whole text is read, into `into`; returns where text[begin] lies in it.
std::size_t AnsiLowerCaseRangeInto(std::string_view text, std::size_t begin, std::size_t end,
                                   std::string& into);
// The lower case of the two-byte UTF-8 character lead, next (a Latin letter
// stays two bytes), into `lowered`.
void LowerUtf8Pair(std::uint8_t lead, std::uint8_t next, std::uint8_t lowered[2]);
// The text with only the ASCII letters upper-cased.
std::string UpperCase(std::string_view text);

// Ą Ś Ź ą ś ź replaced by their ISO-8859-2 codes; the other Polish letters have
// the same codes in both.
constexpr std::uint8_t ToIso88592Byte(std::uint8_t cp1250) {
    switch (cp1250) {
    case 0xA5:
        return 0xA1;
    case 0x8C:
        return 0xA6;
    case 0x8F:
        return 0xAC;
    case 0xB9:
        return 0xB1;
    case 0x9C:
        return 0xB6;
    case 0x9F:
        return 0xBC;
    default:
        return cp1250;
    }
}
std::string ToIso88592(std::string_view cp1250);

} // namespace netfilter
