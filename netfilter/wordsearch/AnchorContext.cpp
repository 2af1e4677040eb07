/*
 * Finds each place where the anchor byte stands and the two bytes before it and the two after it
 * each lie in the set allowed at that position, and returns one 64-bit mask per 64-byte block of
 * text, bit i standing for the byte at block start plus i. The constructor turns a per-byte-value
 * table of place bits into four byte sets. BlockOneByOne tests one block byte by byte.
 * AllBlocksWide uses it for the edge blocks and vector code for the inner ones, and returns false
 * when vector code cannot run.
 */
#include "netfilter/wordsearch/AnchorContext.h"

#include "netfilter/wordsearch/ByteMasks.h"
#include "netfilter/wordsearch/WideByteSet.h"

#include <algorithm>
#include <bit>

namespace netfilter {

namespace {
// Where each place lies from its anchor.
constexpr std::array<int, 4> kPlaceOffset = {-2, -1, 1, 2};

// The bits of the block's bytes at with 2 <= at and at + 2 < size.
std::uint64_t Inner(std::size_t size, std::size_t block) {
    const std::uint64_t all = ~std::uint64_t{0};
    const std::uint64_t low = block == 0 ? all << 2 : all; // blocks start at multiples of 64
    if (size < block + 3) {
        return 0;
    }
    // Example: size 10 and block 0 give count 8, so bits 0..7 survive; the low mask then drops
    // bits 0 and 1, leaving places 2..7.
    const std::size_t count = size - 2 - block; // bytes with two after them
    return low & (count >= kMaskBlock ? all : (std::uint64_t{1} << count) - 1);
}

#if defined(VIGILOR_WIDE_BYTE_SETS)
// The places of the anchor in the blocks from `first` to `last` (exclusive).
__attribute__((target("avx2"))) void FindPlaces(const char* text, std::size_t first,
                                                std::size_t last, std::uint8_t anchor,
                                                std::uint64_t* blocks) {
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(anchor));
    for (std::size_t b = first; b < last; ++b) {
        const char* at = text + b * kMaskBlock;
        const auto low = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(detail::Load32(at), wanted)));
        const auto high = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(detail::Load32(at + 32), wanted)));
        blocks[b] = low | (std::uint64_t{high} << 32);
    }
}

// Each block's mask from `first` to `last` (exclusive) keeps the places
// whose byte at `offset` may stand at the place; blocks with no place left
// are skipped.
__attribute__((target("avx2"))) void KeepPlace(const char* text, std::size_t first,
                                               std::size_t last, int offset, const WideByteSet& set,
                                               std::uint64_t* blocks) {
    using detail::InSet32;
    using detail::Load32;
    const __m256i low = Load32(set.lowRows.data());
    const __m256i high = Load32(set.highRows.data());
    for (std::size_t b = first; b < last; ++b) {
        // A block with no anchor left needs no further loads for this place.
        if (blocks[b] == 0) {
            continue;
        }
        const char* at = text + b * kMaskBlock + offset;
        blocks[b] &= InSet32(Load32(at), low, high) |
                     (std::uint64_t{InSet32(Load32(at + 32), low, high)} << 32);
    }
}

// FindPlaces and KeepPlace for each place at once, 64 bytes at a time.
VIGILOR_WIDE_512 void FindPlaces512(const char* text, std::size_t first, std::size_t last,
                                    std::uint8_t anchor, const std::array<WideByteSet, 4>& sets,
                                    std::uint64_t* blocks) {
    using detail::InSet64;
    using detail::Load64Bytes;
    const __m512i wanted = _mm512_set1_epi8(static_cast<char>(anchor));
    std::array<detail::WideByteSet512, 4> tables;
    for (std::size_t place = 0; place < tables.size(); ++place) {
        tables[place] = detail::Tables512(sets[place]);
    }
    for (std::size_t b = first; b < last; ++b) {
        const char* at = text + b * kMaskBlock;
        std::uint64_t places = _mm512_cmpeq_epi8_mask(Load64Bytes(at), wanted);
        // Stops testing places once no anchor in the block is left.
        for (std::size_t place = 0; place < tables.size() && places != 0; ++place) {
            places &= InSet64(Load64Bytes(at + kPlaceOffset[place]), tables[place]);
        }
        blocks[b] = places;
    }
}
#endif
} // namespace

AnchorContext::AnchorContext(std::uint8_t anchor, std::span<const std::uint8_t> contextBytes)
    : anchor_(anchor), bytes_(contextBytes) {
    for (std::size_t place = 0; place < places_.size(); ++place) {
        for (std::size_t b = 0; b < contextBytes.size(); ++b) {
            // Bit `place` of a byte value's entry allows that byte at offset kPlaceOffset[place],
            // so bit 0 is two bytes before the anchor and bit 3 is two after.
            if ((contextBytes[b] & (1u << place)) != 0) {
                places_[place].Add(static_cast<std::uint8_t>(b));
            }
        }
    }
}

std::uint64_t AnchorContext::BlockOneByOne(std::string_view text, std::size_t block) const {
    const std::uint64_t places = ByteBlock(text, block).Equal(static_cast<char>(anchor_));
    auto place = [&](std::size_t i) { return bytes_[static_cast<std::uint8_t>(text[i])]; };
    std::uint64_t passed = 0;
    // Only anchors with two bytes on each side within the text are tested; each pass clears the
    // lowest set bit.
    for (std::uint64_t left = places & Inner(text.size(), block); left != 0; left &= left - 1) {
        const int bit = std::countr_zero(left);
        const std::size_t at = block + static_cast<std::size_t>(bit);
        // Each place contributes only its own bit, so all four must hold for the sum to be 0x0F.
        const bool may = ((place(at - 2) & 1) | (place(at - 1) & 2) | (place(at + 1) & 4) |
                          (place(at + 2) & 8)) == 0x0F;
        passed |= std::uint64_t{may} << bit;
    }
    return passed;
}

bool AnchorContext::AllBlocksWide(std::string_view text, std::vector<std::uint64_t>& blocks) const {
#if defined(VIGILOR_WIDE_BYTE_SETS)
    if (!WideByteSetsAvailable()) {
        return false;
    }
    const std::size_t count = (text.size() + kMaskBlock - 1) / kMaskBlock;
    blocks.resize(count);
    // The inner blocks have two bytes of the text on either side.
    const std::size_t first = 1;
    // Example: size 200 gives 4 blocks and last 3, so blocks 1 and 2 are inner and their loads at
    // offsets -2..+65 stay within the text; size 130 gives inner block 1 only.
    const std::size_t last = text.size() >= kMaskBlock + 2 ? (text.size() - 2) / kMaskBlock : 0;
    // The first and the last blocks lack them.
    for (std::size_t b = 0; b < std::min(first, count); ++b) {
        blocks[b] = BlockOneByOne(text, b * kMaskBlock);
    }
    // When there are no inner blocks, last is 0 and this starts at block 1, so every block after
    // the first is still done here.
    for (std::size_t b = std::max(first, last); b < count; ++b) {
        blocks[b] = BlockOneByOne(text, b * kMaskBlock);
    }
    if (first >= last) {
        return true;
    }
    if (WideByteSets512Available()) {
        FindPlaces512(text.data(), first, last, anchor_, places_, blocks.data());
        return true;
    }
    // The AVX2 path first marks the anchors, then narrows the masks with one pass per place.
    FindPlaces(text.data(), first, last, anchor_, blocks.data());
    for (std::size_t place = 0; place < places_.size(); ++place) {
        KeepPlace(text.data(), first, last, kPlaceOffset[place], places_[place], blocks.data());
    }
    return true;
#else
    (void)text;
    (void)blocks;
    // Returns false without resizing or writing blocks.
    return false;
#endif
}

} // namespace netfilter
