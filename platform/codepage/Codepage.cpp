#include "platform/codepage/Codepage.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace platform {
namespace {

constexpr char32_t kUndefined = U'?';

// Windows-1250 bytes 80..FF.
constexpr char32_t kCp1250High[128] = {
    0x20AC, kUndefined, 0x201A, kUndefined, 0x201E, 0x2026, 0x2020,     0x2021,     kUndefined,
    0x2030, 0x0160,     0x2039, 0x015A,     0x0164, 0x017D, 0x0179,     kUndefined, 0x2018,
    0x2019, 0x201C,     0x201D, 0x2022,     0x2013, 0x2014, kUndefined, 0x2122,     0x0161,
    0x203A, 0x015B,     0x0165, 0x017E,     0x017A, 0x00A0, 0x02C7,     0x02D8,     0x0141,
    0x00A4, 0x0104,     0x00A6, 0x00A7,     0x00A8, 0x00A9, 0x015E,     0x00AB,     0x00AC,
    0x00AD, 0x00AE,     0x017B, 0x00B0,     0x00B1, 0x02DB, 0x0142,     0x00B4,     0x00B5,
    0x00B6, 0x00B7,     0x00B8, 0x0105,     0x015F, 0x00BB, 0x013D,     0x02DD,     0x013E,
    0x017C, 0x0154,     0x00C1, 0x00C2,     0x0102, 0x00C4, 0x0139,     0x0106,     0x00C7,
    0x010C, 0x00C9,     0x0118, 0x00CB,     0x011A, 0x00CD, 0x00CE,     0x010E,     0x0110,
    0x0143, 0x0147,     0x00D3, 0x00D4,     0x0150, 0x00D6, 0x00D7,     0x0158,     0x016E,
    0x00DA, 0x0170,     0x00DC, 0x00DD,     0x0162, 0x00DF, 0x0155,     0x00E1,     0x00E2,
    0x0103, 0x00E4,     0x013A, 0x0107,     0x00E7, 0x010D, 0x00E9,     0x0119,     0x00EB,
    0x011B, 0x00ED,     0x00EE, 0x010F,     0x0111, 0x0144, 0x0148,     0x00F3,     0x00F4,
    0x0151, 0x00F6,     0x00F7, 0x0159,     0x016F, 0x00FA, 0x0171,     0x00FC,     0x00FD,
    0x0163, 0x02D9,
};

// ISO-8859-2 bytes 80..FF.
constexpr char32_t kIso88592High[128] = {
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087, 0x0088, 0x0089, 0x008A, 0x008B,
    0x008C, 0x008D, 0x008E, 0x008F, 0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,
    0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F, 0x00A0, 0x0104, 0x02D8, 0x0141,
    0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7, 0x00B8, 0x0161, 0x015F, 0x0165,
    0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The code point of the UTF-8 sequence at text[at] and its length; length 0
// for an invalid, overlong or truncated sequence.
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text, std::size_t at) {
    auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = lead > 0xF4    ? 0
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC2 ? 2
                                        : 0;
    if (length == 0 || at + length > text.size())
        return {0, 0};
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(text[at + i]);
        if (!IsContinuation(next))
            return {0, 0};
        c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {0, 0};
    return {c, length};
}

// UTF-8 to a single-byte code page whose bytes 80..FF are `high`: every
// character the code page cannot hold, and every invalid sequence (with the
// continuation bytes after it), becomes a single '?'. A table, not iconv:
// the converter's module would be loaded into every program that filters.
std::string EncodeSingleByte(std::string_view utf8, const char32_t (&high)[128]) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        auto [c, length] = DecodeUtf8(utf8, at);
        if (length == 0) {
            out += '?';
            for (++at; at < utf8.size() && IsContinuation(static_cast<unsigned char>(utf8[at]));)
                ++at;
            continue;
        }
        at += length;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        const char32_t* found = std::find(high, std::end(high), c);
        out += found == std::end(high) ? '?' : static_cast<char>(0x80 + (found - high));
    }
    return out;
}

} // namespace

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string ToCp1250(std::string_view utf8) {
    return EncodeSingleByte(utf8, kCp1250High);
}
std::string FromCp1250(std::string_view cp1250) {
    std::string out;
    out.reserve(cp1250.size() * 2);
    AppendCp1250AsUtf8(out, cp1250);
    return out;
}

char32_t Cp1250CodePoint(unsigned char byte) {
    return byte < 0x80 ? byte : kCp1250High[byte - 0x80];
}

void AppendCp1250AsUtf8(std::string& out, std::string_view cp1250) {
    for (char c : cp1250)
        AppendUtf8(out, Cp1250CodePoint(static_cast<unsigned char>(c)));
}

std::string ToIso88592(std::string_view utf8) {
    return EncodeSingleByte(utf8, kIso88592High);
}
std::string FromIso88592(std::string_view iso88592) {
    std::string out;
    out.reserve(iso88592.size() * 2);
    for (char c : iso88592) {
        auto byte = static_cast<unsigned char>(c);
        AppendUtf8(out, byte < 0x80 ? byte : kIso88592High[byte - 0x80]);
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = DecodeUtf8(text, at).second;
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string Utf8Prefix(std::string_view text, std::size_t characters) {
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size() && count < characters; ++count)
        for (++at; at < text.size() && IsContinuation(static_cast<unsigned char>(text[at]));)
            ++at;
    return std::string(text.substr(0, at));
}

} // namespace platform
