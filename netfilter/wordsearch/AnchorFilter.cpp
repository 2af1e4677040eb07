/*
 * Chooses the byte each word of a group is anchored at, and turns the bytes two before and two
 * after it into per-byte place bits and a 65,536-bit filter of hashed keys. RequiredByte picks the
 * anchor, and MakeContextBytes and MakeContextFilter read each word's first anchor.
 * FoldedContextKey reads a page as it stands but gives the key that ContextKey gives on the page's
 * AnsiLowerCase copy, so no lowered copy is needed to test the filter.
 */
#include "netfilter/wordsearch/AnchorFilter.h"

#include "netfilter/wordsearch/AnsiText.h"

#include <array>

namespace netfilter {

namespace {
// True exactly for A..Z and a..z, since AnsiLower maps ASCII capitals to a..z and IsWordChar holds
// no other ASCII byte.
constexpr std::array<bool, 128> MakeAsciiLetterTable() {
    std::array<bool, 128> table{};
    for (int b = 0; b < 128; ++b) {
        table[b] = IsWordChar(AnsiLower(static_cast<std::uint8_t>(b)));
    }
    return table;
}
constexpr std::array<bool, 128> kAsciiLetter = MakeAsciiLetterTable();

constexpr bool IsContinuationByte(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

constexpr bool IsTwoByteLead(std::uint8_t b) {
    return b >= 0xC2 && b <= 0xC5;
}

// Bytes that fold on their own wherever they stand: neither a UTF-8
// continuation byte nor the lead of a two-byte sequence.
constexpr std::array<bool, 256> MakeFoldsAlone() {
    std::array<bool, 256> table{};
    for (int b = 0; b < 256; ++b) {
        auto byte = static_cast<std::uint8_t>(b);
        table[b] = !IsContinuationByte(byte) && !IsTwoByteLead(byte);
    }
    return table;
}
constexpr std::array<bool, 256> kFoldsAlone = MakeFoldsAlone();

// text[i] as it stands in the lower-cased text (AnsiLowerCase), found from
// its neighbours: a byte is folded on its own unless it is part of a UTF-8
// sequence, and only a two-byte one folds.
std::uint8_t LoweredByteAt(std::string_view text, std::size_t i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (kFoldsAlone[b]) {
        return AnsiLower(b);
    }
    std::uint8_t pair[2];
    // A byte that neither folds alone nor is a continuation is a C2..C5 lead. It folds as a pair
    // only when a continuation follows; otherwise it folds on its own, as AnsiLowerCase does, so
    // C3 before 'A' becomes E3.
    if (!IsContinuationByte(b)) {
        if (IsTwoByteLead(b) && i + 1 < text.size() &&
            IsContinuationByte(static_cast<std::uint8_t>(text[i + 1]))) {
            LowerUtf8Pair(b, static_cast<std::uint8_t>(text[i + 1]), pair);
            return pair[0];
        }
        return AnsiLower(b); // leads of longer sequences fold to themselves
    }
    // A continuation right after a C2..C5 lead is the pair's second byte; at i = 0 nothing
    // precedes it and 0 is no lead.
    const auto before = i > 0 ? static_cast<std::uint8_t>(text[i - 1]) : 0;
    if (IsTwoByteLead(before)) {
        LowerUtf8Pair(before, b, pair);
        return pair[1];
    }
    // Inside a longer sequence the byte stays unchanged, since such sequences are never folded; a
    // lone one folds on its own, e.g. 8C becomes 9C.
    if (AnsiLower(b) == b || CharStart(text, i) != i) {
        return b;
    }
    return AnsiLower(b);
}
} // namespace

// Letters rank -1, bytes 80..FF 0, blank 1, hyphen 2, digit 3 and other ASCII 4, and the first
// byte of the highest rank wins; word must not be empty. Example: "e-mail 24" picks '2'.
std::uint8_t RequiredByte(std::string_view word) {
    auto rank = [](std::uint8_t b) {
        if (b >= 0x80) {
            return 0;
        }
        if (kAsciiLetter[b]) {
            return -1;
        }
        return b == ' ' ? 1 : b == '-' ? 2 : (b >= '0' && b <= '9') ? 3 : 4;
    };
    std::uint8_t required = static_cast<std::uint8_t>(word.front());
    int best = -2;
    for (char c : word) {
        std::uint8_t b = static_cast<std::uint8_t>(c);
        if (rank(b) > best) {
            required = b;
            best = rank(b);
        }
    }
    return required;
}

// Needs 2 <= at and at + 2 < size. The four lowered bytes are packed into 32 bits, and the upper
// 16 bits of their 32-bit product with the constant give a key below kContextBits.
std::size_t FoldedContextKey(std::string_view text, std::size_t at) {
    std::uint32_t bytes = 0;
    for (std::size_t i : {at - 2, at - 1, at + 1, at + 2}) {
        bytes = (bytes << 8) | LoweredByteAt(text, i);
    }
    return (bytes * 2654435761u) >> 16;
}

std::vector<std::uint8_t> MakeContextBytes(std::uint8_t required,
                                           const std::vector<std::string>& words) {
    std::array<std::uint8_t, 256> lowered{};
    for (const std::string& word : words) {
        std::size_t k = word.find(static_cast<char>(required));
        // Only each word's first anchor counts, and every word must hold required; one word
        // without two bytes on either side empties the whole result.
        if (k < 2 || k + 2 >= word.size()) {
            return {};
        }
        int place = 0;
        for (std::size_t i : {k - 2, k - 1, k + 1, k + 2}) {
            lowered[static_cast<std::uint8_t>(word[i])] |= std::uint8_t(1u << place++);
        }
    }
    // Bytes that fold alone take the places of their lower case, so 'A' gets what the words put at
    // 'a'; every other byte keeps all four bits. Example: "ab cd" anchored at the blank gives 'a'
    // bit 0, 'b' bit 1, 'c' bit 2 and 'd' bit 3.
    std::vector<std::uint8_t> bytes(256, 0x0F);
    for (int b = 0; b < 256; ++b) {
        if (kFoldsAlone[b]) {
            bytes[b] = lowered[AnsiLower(static_cast<std::uint8_t>(b))];
        }
    }
    return bytes;
}

std::vector<std::uint64_t> MakeContextFilter(std::uint8_t required,
                                             const std::vector<std::string>& words) {
    std::vector<std::uint64_t> filter(kContextBits / 64, 0);
    for (const std::string& word : words) {
        std::size_t k = word.find(static_cast<char>(required));
        if (k < 2 || k + 2 >= word.size()) {
            return {};
        }
        std::size_t key = ContextKey(word, k);
        filter[key / 64] |= std::uint64_t{1} << (key % 64);
    }
    return filter;
}

} // namespace netfilter
