/*
 * For each full 64-byte block of a text, finds a mask of the bytes that are letters on their own
 * and whether any UTF-8 lead occurs, by AVX2 or AVX-512 lookups in two byte sets. Both sets are
 * built at compile time from the classifications the byte-by-byte search uses. Without
 * VIGILOR_WIDE_BYTE_SETS, or without AVX2 at run time, it writes nothing and returns false.
 */
#include "netfilter/wordsearch/LetterBlocks.h"

#include "netfilter/wordsearch/AnsiText.h"
#include "netfilter/wordsearch/ByteMasks.h"
#include "netfilter/wordsearch/WideByteSet.h"

namespace netfilter {

namespace {
#if defined(VIGILOR_WIDE_BYTE_SETS)
constexpr WideByteSet MakeSet(bool (*in)(std::uint8_t)) {
    WideByteSet set;
    for (int b = 0; b < 256; ++b) {
        if (in(static_cast<std::uint8_t>(b))) {
            set.Add(static_cast<std::uint8_t>(b));
        }
    }
    return set;
}

// The bytes that are letters on their own, and the UTF-8 leads.
constexpr WideByteSet kLetters = MakeSet([](std::uint8_t b) { return IsWordChar(AnsiLower(b)); });
constexpr WideByteSet kLeads = MakeSet([](std::uint8_t b) { return detail::kLeadLength[b] != 0; });

// The target attribute lets this one function use AVX2, so it may run only after
// WideByteSetsAvailable has said yes.
__attribute__((target("avx2"))) void FindFullBlocks(const char* text, std::size_t count,
                                                    LetterBlock* blocks) {
    using detail::InSet32;
    using detail::Load32;
    const __m256i lettersLow = Load32(kLetters.lowRows.data());
    const __m256i lettersHigh = Load32(kLetters.highRows.data());
    const __m256i leadsLow = Load32(kLeads.lowRows.data());
    const __m256i leadsHigh = Load32(kLeads.highRows.data());
    for (std::size_t b = 0; b < count; ++b) {
        const char* at = text + b * kMaskBlock;
        const __m256i first = Load32(at);
        const __m256i second = Load32(at + 32);
        // The first 32 bytes fill bits 0 to 31 and the second bits 32 to 63, so bit i stays the
        // block's byte i.
        const std::uint64_t leads = InSet32(first, leadsLow, leadsHigh) |
                                    (std::uint64_t{InSet32(second, leadsLow, leadsHigh)} << 32);
        blocks[b].withLeads = leads != 0;
        blocks[b].letters = InSet32(first, lettersLow, lettersHigh) |
                            (std::uint64_t{InSet32(second, lettersLow, lettersHigh)} << 32);
    }
}

VIGILOR_WIDE_512 void FindFullBlocks512(const char* text, std::size_t count, LetterBlock* blocks) {
    const detail::WideByteSet512 letters = detail::Tables512(kLetters);
    const detail::WideByteSet512 leads = detail::Tables512(kLeads);
    for (std::size_t b = 0; b < count; ++b) {
        const __m512i bytes = detail::Load64Bytes(text + b * kMaskBlock);
        blocks[b].withLeads = detail::InSet64(bytes, leads) != 0;
        blocks[b].letters = detail::InSet64(bytes, letters);
    }
}
#endif
} // namespace

bool FindLetterBlocksWide(std::string_view text, std::vector<LetterBlock>& blocks) {
#if defined(VIGILOR_WIDE_BYTE_SETS)
    if (!WideByteSetsAvailable()) {
        return false;
    }
    // Only full blocks are read, so no load passes the text's end; a short last block stays a
    // default LetterBlock, marked with leads, for the byte-by-byte reading: 150 bytes give two
    // full blocks and three entries.
    const std::size_t full = text.size() / kMaskBlock;
    blocks.assign(full + (text.size() % kMaskBlock != 0 ? 1 : 0), LetterBlock{});
    if (WideByteSets512Available()) {
        FindFullBlocks512(text.data(), full, blocks.data());
    } else {
        FindFullBlocks(text.data(), full, blocks.data());
    }
    return true;
#else
    (void)text;
    (void)blocks;
    return false;
#endif
}

} // namespace netfilter
