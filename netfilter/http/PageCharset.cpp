/*
 * Works out the code page of a page from its first reads: a "charset=" found anywhere in the text
 * decides, and otherwise the first byte above ASCII is tested for a UTF-8 sequence. The result is
 * stored in a one-byte field that the caller keeps per page. It stays pcUnknown while the reads
 * are all ASCII, and once it is set, later reads do not change it. PageCharset maps any
 * out-of-range stored value back to pcUnknown.
 */
#include "netfilter/http/PageCharset.h"

#include "netfilter/wordsearch/AnsiText.h"

#include <cstring>
#include <string>

namespace netfilter {

namespace {
constexpr std::string_view kCharsetKey = "charset=";

// Only lower-case letters are accepted, because callers lower the byte first.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

char AsciiLower(char c) {
    return static_cast<char>(AnsiLower(static_cast<std::uint8_t>(c)));
}

// Where the first "charset=" in any case ends; npos when there is none.
std::size_t CharsetKeyEnd(std::string_view text) {
    // The key has seven bytes before the "=", and the search starts at index 7, so at - name never
    // goes below zero.
    const std::size_t name = kCharsetKey.size() - 1;
    for (std::size_t at = text.find('=', name); at != std::string_view::npos;
         at = text.find('=', at + 1)) {
        std::size_t k = 0;
        // With "Charset=UTF-8" the "=" is at 7 and bytes 0 to 6 match when folded, so the value
        // starts at 8.
        while (k < name && AsciiLower(text[at - name + k]) == kCharsetKey[k]) {
            ++k;
        }
        if (k == name) {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

// The value behind the first "charset=", quotes and blanks skipped, in lower
// case; empty when there is none.
std::string DeclaredCharset(std::string_view text) {
    std::size_t start = CharsetKeyEnd(text);
    if (start == std::string_view::npos) {
        return {};
    }
    while (start < text.size() &&
           (text[start] == '"' || text[start] == '\'' || text[start] == ' ')) {
        ++start;
    }
    std::string name;
    // The name stops at the first byte that is not a letter, digit, "-" or "_": charset="UTF-8"
    // gives "utf-8".
    for (; start < text.size() && IsNameChar(AsciiLower(text[start])); ++start) {
        name += AsciiLower(text[start]);
    }
    return name;
}

// Where the first byte above ASCII is, eight bytes at a time.
std::size_t FirstHighByte(std::string_view bytes) {
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        // memcpy reads eight bytes without an aligned load; the mask tests the top bit of each of
        // them.
        std::memcpy(&word, bytes.data() + at, 8);
        if ((word & 0x8080808080808080ull) != 0) {
            break;
        }
    }
    // Finishes byte by byte, inside the word that held a high byte or over the last fewer than
    // eight bytes.
    while (at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0x80) == 0) {
        ++at;
    }
    return at;
}

TPageCharset GuessedCharset(std::string_view bytes) {
    std::size_t at = FirstHighByte(bytes);
    // An all-ASCII read decides nothing, so the next read is looked at.
    if (at == bytes.size()) {
        return pcUnknown;
    }
    return Utf8SequenceAt(bytes, at) != 0 ? pcUtf8 : pcWindows1250;
}
} // namespace

TPageCharset CharsetNamed(std::string_view name) {
    if (name == "utf-8" || name == "utf8") {
        return pcUtf8;
    }
    if (name == "iso-8859-2" || name == "iso8859-2" || name == "latin2") {
        return pcIso88592;
    }
    return pcWindows1250;
}

void NotePageCharset(std::uint8_t& pageCharset, std::string_view text) {
    // A code page already noted is kept for the rest of the page.
    if (pageCharset != pcUnknown) {
        return;
    }
    const std::string declared = DeclaredCharset(text);
    pageCharset = declared.empty() ? GuessedCharset(text) : CharsetNamed(declared);
}

TPageCharset PageCharset(std::uint8_t pageCharset) {
    // Values above pcUtf8 are not code pages and are read as unknown.
    return pageCharset <= pcUtf8 ? static_cast<TPageCharset>(pageCharset) : pcUnknown;
}

} // namespace netfilter
