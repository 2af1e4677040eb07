#include "netfilter/AnchorContext.h"

#include "netfilter/ByteMasks.h"

#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VIGILOR_ANCHOR_WIDE 1
#endif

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
    const std::size_t count = size - 2 - block; // bytes with two after them
    return low & (count >= kMaskBlock ? all : (std::uint64_t{1} << count) - 1);
}

#if defined(VIGILOR_ANCHOR_WIDE)
// Per row of byte values (the high half 0..15), its bit in a row mask.
alignas(32) constexpr std::array<std::uint8_t, 32> kRowBit = {
    1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128,
    1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};

__attribute__((target("avx2"))) inline __m256i Load32(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

// Bit i set when bytes[i] may stand at the place whose row tables are low
// and high, for 32 bytes: the row mask by the byte's low half from the table
// its top bit chooses, then the bit of its row.
__attribute__((target("avx2"))) inline std::uint32_t Inside32(const char* bytes, __m256i low,
                                                              __m256i high) {
    const __m256i v = Load32(bytes);
    const __m256i lowHalf = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
    const __m256i rowOf = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
    const __m256i rows = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, lowHalf),
                                            _mm256_shuffle_epi8(high, lowHalf), v);
    const __m256i bit = _mm256_shuffle_epi8(Load32(kRowBit.data()), rowOf);
    const __m256i outside = _mm256_cmpeq_epi8(_mm256_and_si256(rows, bit), _mm256_setzero_si256());
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(outside));
}

// Each block's mask from `first` to `last` (exclusive) keeps the places
// whose byte at `offset` may stand at the place; blocks with no place left
// are skipped.
template <typename Rows>
__attribute__((target("avx2"))) void KeepPlace(const char* text, std::size_t first,
                                               std::size_t last, int offset, const Rows& rows,
                                               std::uint64_t* blocks) {
    const __m256i low = Load32(rows.low.data());
    const __m256i high = Load32(rows.high.data());
    for (std::size_t b = first; b < last; ++b) {
        if (blocks[b] == 0) {
            continue;
        }
        const char* at = text + b * kMaskBlock + offset;
        blocks[b] &= Inside32(at, low, high) | (std::uint64_t{Inside32(at + 32, low, high)} << 32);
    }
}
#endif
} // namespace

AnchorContext::AnchorContext(std::uint8_t anchor, std::span<const std::uint8_t> contextBytes)
    : anchor_(anchor), bytes_(contextBytes) {
    for (std::size_t place = 0; place < rows_.size(); ++place) {
        for (std::size_t b = 0; b < contextBytes.size(); ++b) {
            if ((contextBytes[b] & (1u << place)) == 0) {
                continue;
            }
            const auto bit = static_cast<std::uint8_t>(1u << (b >> 4 & 7));
            auto& table = b < 0x80 ? rows_[place].low : rows_[place].high;
            table[b & 0x0F] |= bit;
            table[16 + (b & 0x0F)] |= bit;
        }
    }
}

bool AnchorContext::WideAvailable() {
#if defined(VIGILOR_ANCHOR_WIDE)
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
#else
    return false;
#endif
}

std::uint64_t AnchorContext::BlockOneByOne(std::string_view text, std::size_t block) const {
    const std::uint64_t places = ByteBlock(text, block).Equal(static_cast<char>(anchor_));
    auto place = [&](std::size_t i) { return bytes_[static_cast<std::uint8_t>(text[i])]; };
    std::uint64_t passed = 0;
    for (std::uint64_t left = places & Inner(text.size(), block); left != 0; left &= left - 1) {
        const int bit = std::countr_zero(left);
        const std::size_t at = block + static_cast<std::size_t>(bit);
        const bool may = ((place(at - 2) & 1) | (place(at - 1) & 2) | (place(at + 1) & 4) |
                          (place(at + 2) & 8)) == 0x0F;
        passed |= std::uint64_t{may} << bit;
    }
    return passed;
}

bool AnchorContext::AllBlocksWide(std::string_view text, std::vector<std::uint64_t>& blocks) const {
#if defined(VIGILOR_ANCHOR_WIDE)
    if (!WideAvailable()) {
        return false;
    }
    const std::size_t count = (text.size() + kMaskBlock - 1) / kMaskBlock;
    blocks.resize(count);
    // The inner blocks have two bytes of the text on either side.
    const std::size_t first = 1;
    const std::size_t last = text.size() >= kMaskBlock + 2 ? (text.size() - 2) / kMaskBlock : 0;
    for (std::size_t b = 0; b < count; ++b) {
        blocks[b] = b >= first && b < last
                        ? ByteBlock(text, b * kMaskBlock).Equal(static_cast<char>(anchor_))
                        : BlockOneByOne(text, b * kMaskBlock);
    }
    for (std::size_t place = 0; place < rows_.size() && first < last; ++place) {
        KeepPlace(text.data(), first, last, kPlaceOffset[place], rows_[place], blocks.data());
    }
    return true;
#else
    (void)text;
    (void)blocks;
    return false;
#endif
}

} // namespace netfilter
