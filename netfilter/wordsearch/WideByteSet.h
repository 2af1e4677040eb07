#pragma once

#include <array>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VIGILOR_WIDE_BYTE_SETS 1
#endif

// A set of byte values tested 32 bytes at a time with AVX2, or 64 with
// AVX-512, for the scans that choose that way at run time (Debian's baseline
// is SSE2): `pshufb` reads a byte's row mask (one bit per high half 0..7 or
// 8..15) by its low half, from the table its top bit chooses, and then the
// bit of its own row.
namespace netfilter {

struct WideByteSet {
    // Each 16 bytes twice, for both halves of a 32-byte register.
    alignas(32) std::array<std::uint8_t, 32> lowRows{};
    alignas(32) std::array<std::uint8_t, 32> highRows{};

    constexpr void Add(std::uint8_t b) {
        const auto bit = static_cast<std::uint8_t>(1u << (b >> 4 & 7));
        auto& rows = b < 0x80 ? lowRows : highRows;
        rows[b & 0x0F] |= bit;
        rows[16 + (b & 0x0F)] |= bit;
    }
};

bool WideByteSetsAvailable();
// AVX-512 (F and BW) as well: 64 bytes at a time.
bool WideByteSets512Available();

#if defined(VIGILOR_WIDE_BYTE_SETS)
namespace detail {
// Per high half of a byte value, its bit in a row mask.
alignas(32) inline constexpr std::array<std::uint8_t, 32> kRowBit = {
    1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128,
    1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};

__attribute__((target("avx2"))) inline __m256i Load32(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

// Bit i set when bytes[i] is in the set whose row tables are low and high.
__attribute__((target("avx2"))) inline std::uint32_t InSet32(__m256i v, __m256i low, __m256i high) {
    const __m256i lowHalf = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
    const __m256i rowOf = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
    const __m256i rows = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, lowHalf),
                                            _mm256_shuffle_epi8(high, lowHalf), v);
    const __m256i bit = _mm256_shuffle_epi8(Load32(kRowBit.data()), rowOf);
    const __m256i outside = _mm256_cmpeq_epi8(_mm256_and_si256(rows, bit), _mm256_setzero_si256());
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(outside));
}

#define VIGILOR_WIDE_512 __attribute__((target("avx512f,avx512bw")))

VIGILOR_WIDE_512 inline __m512i Load64Bytes(const void* at) {
    return _mm512_loadu_si512(at);
}

// A row table's 16 bytes in each quarter of a 64-byte register.
VIGILOR_WIDE_512 inline __m512i Rows512(const std::array<std::uint8_t, 32>& rows) {
    // The zeroing form: the plain one starts from an undefined register, which
    // GCC 12 reports as uninitialized.
    return _mm512_maskz_broadcast_i32x4(
        0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(rows.data())));
}

// A set's tables as InSet64 reads them.
struct WideByteSet512 {
    __m512i low;
    __m512i high;
};

VIGILOR_WIDE_512 inline WideByteSet512 Tables512(const WideByteSet& set) {
    return {Rows512(set.lowRows), Rows512(set.highRows)};
}

// Bit i set when bytes[i] is in the set (InSet32, 64 bytes at once).
VIGILOR_WIDE_512 inline std::uint64_t InSet64(__m512i v, const WideByteSet512& set) {
    const __m512i lowHalf = _mm512_and_si512(v, _mm512_set1_epi8(0x0F));
    const __m512i rowOf = _mm512_and_si512(_mm512_srli_epi16(v, 4), _mm512_set1_epi8(0x0F));
    const __m512i rows =
        _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), _mm512_shuffle_epi8(set.low, lowHalf),
                               _mm512_shuffle_epi8(set.high, lowHalf));
    return _mm512_test_epi8_mask(rows, _mm512_shuffle_epi8(Rows512(kRowBit), rowOf));
}
} // namespace detail
#endif

} // namespace netfilter
