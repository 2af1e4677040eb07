#include "netfilter/wordsearch/LetterRuns.h"

#include "netfilter/wordsearch/AnsiText.h"
#include "netfilter/wordsearch/LetterBlocks.h"

#include <array>
#include <bit>
#include <vector>

namespace netfilter {

namespace {
// What one byte above ASCII tells the run search by itself: a letter or a
// separator, or the possible start of a UTF-8 sequence, which CharAt decides.
enum ByteKind : std::uint8_t { kSeparator, kLetter, kSequenceLead };
constexpr std::array<std::uint8_t, 256> MakeByteKinds() {
    std::array<std::uint8_t, 256> kinds{};
    for (int b = 0; b < 256; ++b) {
        auto byte = static_cast<std::uint8_t>(b);
        kinds[b] = detail::kLeadLength[byte] != 0 ? kSequenceLead
                   : IsWordChar(AnsiLower(byte))  ? kLetter
                                                  : kSeparator;
    }
    return kinds;
}
constexpr std::array<std::uint8_t, 256> kByteKind = MakeByteKinds();

// The letters among bytes above ASCII (the mask's) that are characters of
// their own, looked up one by one.
std::uint64_t SingleLetters(std::string_view text, std::size_t at, std::uint64_t singles) {
    std::uint64_t letters = 0;
    for (; singles != 0; singles &= singles - 1) {
        const int bit = std::countr_zero(singles);
        letters |= std::uint64_t{kByteKind[static_cast<std::uint8_t>(text[at + bit])] == kLetter}
                   << bit;
    }
    return letters;
}

// The letters among a block's bytes above ASCII (high) when the only
// sequences that may start there are two-byte ones (leads), as masks: a lead
// before a continuation byte is a pair, a letter unless its lead is C2 or it
// is × or ÷ (C3 97, C3 B7); every other byte is a character of its own.
std::uint64_t PairAndSingleLetters(std::string_view text, std::size_t at, const ByteBlock& block,
                                   std::uint64_t high, std::uint64_t leads, SequenceCarry& carry) {
    const std::uint8_t after = at + kMaskBlock < text.size()
                                   ? static_cast<std::uint8_t>(text[at + kMaskBlock])
                                   : 0; // the byte after the block
    // Bit i: byte i + 1 is of the mask, the byte after the block for bit 63.
    auto before = [](std::uint64_t mask, bool afterBlock) {
        return (mask >> 1) | (std::uint64_t{afterBlock} << 63);
    };
    const std::uint64_t pairs = leads & before(block.Continuations(), (after & 0xC0) == 0x80);
    const std::uint64_t signs =
        before(block.Equal('\x97') | block.Equal('\xB7'), after == 0x97 || after == 0xB7);
    const std::uint64_t letterPairs = pairs & ~block.Equal('\xC2') & ~(block.Equal('\xC3') & signs);
    if ((pairs >> 63) != 0) {
        carry = {at + kMaskBlock + 1, (letterPairs >> 63) != 0};
    }
    const std::uint64_t singles = high & ~pairs & ~(pairs << 1);
    return letterPairs | (letterPairs << 1) | SingleLetters(text, at, singles);
}

// The letters of a text's blocks found at once, where they can be.
thread_local std::vector<LetterBlock> tLetterBlocks;
} // namespace

const LetterBlock* WideLetterBlocks(std::string_view text, std::size_t from) {
    return text.size() >= from && FindLetterBlocksWide(text, tLetterBlocks) ? tLetterBlocks.data()
                                                                            : nullptr;
}

std::uint64_t LetterMask(std::string_view text, std::size_t at, SequenceCarry& carry) {
    const ByteBlock block(text, at);
    std::uint64_t letters = block.AsciiLetters();
    std::uint64_t high = block.High();
    if (carry.end > at) {
        const std::uint64_t carried = LowBits(carry.end - at);
        high &= ~carried;
        letters |= carry.letter ? carried : 0;
    }
    if (high == 0) {
        return letters;
    }
    const std::uint64_t pairLeads = block.PairLeads() & high;
    if (pairLeads != 0 && (block.Utf8Leads() & high) == pairLeads) {
        return letters | PairAndSingleLetters(text, at, block, high, pairLeads, carry);
    }
    while (high != 0) {
        const int bit = std::countr_zero(high);
        const std::uint8_t kind = kByteKind[static_cast<std::uint8_t>(text[at + bit])];
        if (kind != kSequenceLead) {
            letters |= std::uint64_t{kind == kLetter} << bit;
            high &= high - 1;
            continue;
        }
        const TextChar c = detail::SequenceCharAt(text, at + bit);
        const std::uint64_t bytes = LowBits(c.length) << bit; // those in this block
        letters |= c.letter ? bytes : 0;
        high &= ~bytes;
        if (bit + c.length > kMaskBlock) {
            carry = {at + bit + c.length, c.letter};
        }
    }
    return letters;
}

} // namespace netfilter
