/*
 * Recognises the UTF-8 sequences whose leads AnsiText.h lists, and folds letter case byte by byte
 * or, for two-byte Latin letters, by code point. Utf8SequenceAt checks a sequence forward and
 * CharStart finds one backward. AnsiLowerCaseRangeInto uses both to widen a range to whole
 * characters and then lowers its copy in place, so the length of the text never changes.
 */
#include "netfilter/wordsearch/AnsiText.h"

#include <algorithm>

namespace netfilter {

namespace {
bool IsContinuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

std::uint32_t TwoByteCodePoint(std::uint8_t lead, std::uint8_t next) {
    return (static_cast<std::uint32_t>(lead & 0x1F) << 6) | (next & 0x3F);
}

bool IsLatinLetter(std::uint32_t codePoint) {
    return codePoint >= 0xC0 && codePoint <= 0x17F && codePoint != 0xD7 && codePoint != 0xF7;
}

// Lower case of U+00C0..U+017F; every result stays in that range.
std::uint32_t LatinLower(std::uint32_t c) {
    // Capitals U+00C0..U+00DE, except U+00D7, lie 0x20 below their lower case. Beyond them,
    // capitals and small letters alternate, with capitals even or odd depending on the stretch:
    // U+0141 (odd, in 139..148) becomes U+0142.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        return c + 0x20;
    }
    bool evenCapital = (c >= 0x100 && c <= 0x137 && c != 0x130) || (c >= 0x14A && c <= 0x177);
    bool oddCapital = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((evenCapital && c % 2 == 0) || (oddCapital && c % 2 == 1)) {
        return c + 1;
    }
    return c == 0x178 ? 0xFF : c; // Ÿ
}
} // namespace

std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
    std::size_t length = detail::kLeadLength[static_cast<std::uint8_t>(text[i])];
    // A truncated sequence, or one whose following bytes are not all 80..BF, counts as no
    // sequence, and its lead is then read as a single byte.
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (!IsContinuation(static_cast<std::uint8_t>(text[i + k]))) {
            return 0;
        }
    }
    return length;
}

TextChar detail::SequenceCharAt(std::string_view text, std::size_t i) {
    std::uint8_t b = static_cast<std::uint8_t>(text[i]);
    std::size_t length = Utf8SequenceAt(text, i);
    if (length == 0) {
        return {1, IsWordChar(AnsiLower(b))};
    }
    bool letter =
        length == 2 && IsLatinLetter(TwoByteCodePoint(b, static_cast<std::uint8_t>(text[i + 1])));
    return {length, letter};
}

std::size_t CharStart(std::string_view text, std::size_t i) {
    // Walks back over at most three continuations and returns the first lead whose sequence
    // reaches i. Example: for E2 80 9C and i = 2 the result is 0.
    for (std::size_t back = 1; back <= 3 && back <= i; ++back) {
        if (!IsContinuation(static_cast<std::uint8_t>(text[i - back + 1]))) {
            break;
        }
        std::size_t lead = i - back;
        if (Utf8SequenceAt(text, lead) > back) {
            return lead;
        }
    }
    return i;
}

std::string AnsiLowerCase(std::string_view text) {
    std::string result;
    AnsiLowerCaseInto(text, result);
    return result;
}

void AnsiLowerCaseInto(std::string_view text, std::string& result) {
    AnsiLowerCaseRangeInto(text, 0, text.size(), result);
}

void LowerUtf8Pair(std::uint8_t lead, std::uint8_t next, std::uint8_t lowered[2]) {
    // Lead C2 covers U+0080..U+00BF, where no letter lies. Otherwise the pair is lowered by code
    // point: C5 81 is U+0141, lowered to U+0142 and written back as C5 82.
    if (lead < 0xC3) {
        lowered[0] = lead;
        lowered[1] = next;
        return;
    }
    std::uint32_t lower = LatinLower(TwoByteCodePoint(lead, next));
    lowered[0] = static_cast<std::uint8_t>(0xC0 | (lower >> 6));
    lowered[1] = static_cast<std::uint8_t>(0x80 | (lower & 0x3F));
}

std::size_t AnsiLowerCaseRangeInto(std::string_view text, std::size_t begin, std::size_t end,
                                   std::string& result) {
    end = std::min(end, text.size());
    // Widening begin back and end forward to whole characters makes each sequence in the copy read
    // as it does in the whole text; an empty range copies nothing.
    const std::size_t first = begin < end ? CharStart(text, begin) : std::min(begin, end);
    if (end < text.size() && end > first) {
        std::size_t last = CharStart(text, end - 1);
        end = std::max(end, last + CharAt(text, last).length);
    }
    result.assign(text.substr(first, end - first));
    for (std::size_t k = 0; k < result.size();) {
        std::uint8_t b = static_cast<std::uint8_t>(result[k]);
        // Bytes with no lead length skip the sequence check. Only two-byte sequences change;
        // longer ones are stepped over whole.
        std::size_t length = detail::kLeadLength[b] == 0 ? 0 : Utf8SequenceAt(result, k);
        if (length == 0) {
            result[k] = static_cast<char>(AnsiLower(b));
            ++k;
            continue;
        }
        if (length == 2) {
            std::uint8_t lowered[2];
            LowerUtf8Pair(b, static_cast<std::uint8_t>(result[k + 1]), lowered);
            result[k] = static_cast<char>(lowered[0]);
            result[k + 1] = static_cast<char>(lowered[1]);
        }
        k += length;
    }
    return begin - std::min(begin, first);
}

std::string UpperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return result;
}

std::string ToIso88592(std::string_view cp1250) {
    std::string result(cp1250);
    for (char& c : result) {
        c = static_cast<char>(ToIso88592Byte(static_cast<std::uint8_t>(c)));
    }
    return result;
}

} // namespace netfilter
