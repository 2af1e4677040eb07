/*
 * Settles the character set of a page once per response. The lower-cased text is searched for the
 * first "charset=" declaration, whose name maps to UTF-8 or ISO-8859-2, or to Windows-1250 for any
 * other name. Without a declaration, the first non-ASCII byte is tested as a UTF-8 sequence.
 * NotePageCharset keeps a decision until the context is set back to pcUnknown. PageCharset reports
 * stored values above pcUtf8 as pcUnknown.
 */
#include "netfilter/PageCharset.h"

#include "netfilter/AnsiText.h"

#include <cstring>

namespace netfilter {

namespace {
constexpr std::string_view kCharsetKey = "charset=";

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The value behind the first "charset=", quotes and blanks skipped; empty
// when there is none.
std::string_view DeclaredCharset(std::string_view lowered) {
    // The key is lower-case and the search is case-sensitive, so the caller must pass lower-cased
    // text.
    const void* found =
        ::memmem(lowered.data(), lowered.size(), kCharsetKey.data(), kCharsetKey.size());
    if (!found) {
        return {};
    }
    std::size_t start = static_cast<std::size_t>(static_cast<const char*>(found) - lowered.data()) +
                        kCharsetKey.size();
    // For example, charset="utf-8" skips the opening quote, and the name stops at the closing one,
    // giving utf-8.
    while (start < lowered.size() &&
           (lowered[start] == '"' || lowered[start] == '\'' || lowered[start] == ' ')) {
        ++start;
    }
    std::size_t end = start;
    while (end < lowered.size() && IsNameChar(lowered[end])) {
        ++end;
    }
    return lowered.substr(start, end - start);
}

// Where the first byte above ASCII is, eight bytes at a time.
std::size_t FirstHighByte(std::string_view bytes) {
    std::size_t at = 0;
    // Each step tests eight bytes at once by masking every byte's top bit; memcpy avoids an
    // unaligned load. After a hit, the byte loop below finds the exact position inside that block.
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        if ((word & 0x8080808080808080ull) != 0) {
            break;
        }
    }
    while (at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0x80) == 0) {
        ++at;
    }
    return at;
}

TPageCharset GuessedCharset(std::string_view bytes) {
    std::size_t at = FirstHighByte(bytes);
    if (at == bytes.size()) {
        return pcUnknown;
    }
    // Only the first high byte decides: a nonzero sequence result there means UTF-8, and anything
    // else means Windows-1250.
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
    // An unrecognised name, such as "windows-1252", falls back to Windows-1250.
    return pcWindows1250;
}

void NotePageCharset(SocketFilterContext& context, std::string_view lowered) {
    // The first chunk that decides wins; later chunks of the same response change nothing.
    if (context.FPageCharset != pcUnknown) {
        return;
    }
    std::string_view declared = DeclaredCharset(lowered);
    // A "charset=" followed by no name character also counts as undeclared and falls to the guess.
    context.FPageCharset = declared.empty() ? GuessedCharset(lowered) : CharsetNamed(declared);
}

TPageCharset PageCharset(const SocketFilterContext& context) {
    return context.FPageCharset <= pcUtf8 ? static_cast<TPageCharset>(context.FPageCharset)
                                          : pcUnknown;
}

} // namespace netfilter
