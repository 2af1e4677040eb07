/*
 * Matches words only as whole words: a hit counts when the bytes on both sides, lower-cased, are
 * not word characters. After a rejected hit, the search resumes past the rest of that word.
 */
#include "netfilter/WholeWord.h"

#include "netfilter/AnsiText.h"

#include <cstdint>

namespace netfilter {

namespace {
bool IsWordCharLowered(char c) {
    return IsWordChar(AnsiLower(static_cast<std::uint8_t>(c)));
}
} // namespace

bool IsWholeWordAt(std::size_t wordLength, std::string_view text, std::size_t p) {
    // For example, "cat" in "a cat." is whole, but in "scat" the 's' before it rejects the hit.
    bool wordBefore = p > 0 && IsWordCharLowered(text[p - 1]);
    std::size_t after = p + wordLength;
    bool wordAfter = after < text.size() && IsWordCharLowered(text[after]);
    return !wordBefore && !wordAfter;
}

std::size_t ResumeAfter(std::size_t wordLength, std::string_view text, std::size_t p) {
    std::size_t next = p + wordLength;
    // For example, searching "catcat cat" for "cat" rejects the hit at 0, skips to 6 and then
    // finds the whole word in " cat".
    while (next < text.size() && IsWordChar(static_cast<std::uint8_t>(text[next]))) {
        ++next;
    }
    return next;
}

bool ContainsWholeWord(std::string_view word, std::string_view text) {
    if (word.empty()) {
        return false;
    }
    while (true) {
        std::size_t p = text.find(word);
        if (p == std::string_view::npos) {
            return false;
        }
        if (IsWholeWordAt(word.size(), text, p)) {
            return true;
        }
        text.remove_prefix(ResumeAfter(word.size(), text, p));
    }
}

} // namespace netfilter
