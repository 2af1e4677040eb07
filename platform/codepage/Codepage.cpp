#include "platform/codepage/Codepage.h"

#include <cerrno>
#include <iconv.h>
#include <memory>
#include <stdexcept>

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

// Every Windows-1250 character lies below U+10000.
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

// One conversion; every byte sequence the target cannot hold, and every
// invalid input sequence, becomes a single '?'.
std::string Convert(std::string_view input, const char* from, const char* to, bool fromUtf8) {
    iconv_t opened = ::iconv_open(to, from);
    if (opened == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    std::unique_ptr<void, int (*)(iconv_t)> converter(opened, ::iconv_close);
    iconv_t cd = converter.get();
    std::string out;
    out.reserve(input.size() * (fromUtf8 ? 1 : 2));
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[512];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr - buffer);
        if (rc != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ (unmappable or invalid) or EINVAL (truncated at the end):
        // skip one whole UTF-8 character, or one byte of a single-byte text.
        size_t skip = 1;
        if (fromUtf8) {
            while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80)
                ++skip;
        }
        out += '?';
        in += skip;
        inLeft -= skip;
    }
    return out;
}

} // namespace

std::string ToCp1250(std::string_view utf8) {
    return Convert(utf8, "UTF-8", "CP1250", true);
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
    return Convert(utf8, "UTF-8", "ISO-8859-2", true);
}
std::string FromIso88592(std::string_view iso88592) {
    return Convert(iso88592, "ISO-8859-2", "UTF-8", false);
}

} // namespace platform
