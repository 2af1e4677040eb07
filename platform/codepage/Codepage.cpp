#include "platform/codepage/Codepage.h"

#include <cerrno>
#include <iconv.h>
#include <memory>
#include <stdexcept>

namespace platform {
namespace {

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
    return Convert(cp1250, "CP1250", "UTF-8", false);
}

std::string ToIso88592(std::string_view utf8) {
    return Convert(utf8, "UTF-8", "ISO-8859-2", true);
}
std::string FromIso88592(std::string_view iso88592) {
    return Convert(iso88592, "ISO-8859-2", "UTF-8", false);
}

} // namespace platform
