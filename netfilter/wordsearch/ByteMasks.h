#pragma once

#include "netfilter/wordsearch/AnsiText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bit masks over blocks of 64 bytes of a text, bit i for the block's byte i:
// scans that look for a few kinds of bytes test a whole block at once and
// then visit only the bits that are set. Bits past the text's end are 0.
namespace netfilter {

inline constexpr std::size_t kMaskBlock = 64;

class ByteBlock {
public:
    // The bytes text[at .. at + 64), fewer at the text's end.
    ByteBlock(std::string_view text, std::size_t at);
    ByteBlock(const ByteBlock&) = delete;
    ByteBlock& operator=(const ByteBlock&) = delete;

    std::uint64_t Equal(char byte) const;
    // Bytes 80..FF.
    std::uint64_t High() const;
    // A..Z and a..z.
    std::uint64_t AsciiLetters() const;
    // The leads of UTF-8 sequences that the filter reads (AnsiText.h).
    std::uint64_t Utf8Leads() const;
    // C2..C5: the leads of those of two bytes.
    std::uint64_t PairLeads() const;
    // 80..BF.
    std::uint64_t Continuations() const;

private:
    // The text's own bytes where 64 are left, else a zero-padded copy.
    const unsigned char* bytes_;
    std::uint64_t inText_;
    alignas(16) unsigned char tail_[kMaskBlock];
};

// Defined here: the scans call them for every block, and the compiler fuses
// their loads.
inline ByteBlock::ByteBlock(std::string_view text, std::size_t at) {
    const std::size_t count = at < text.size() ? std::min(kMaskBlock, text.size() - at) : 0;
    if (count == kMaskBlock) {
        bytes_ = reinterpret_cast<const unsigned char*>(text.data() + at);
        inText_ = ~std::uint64_t{0};
        return;
    }
    std::memset(tail_, 0, kMaskBlock);
    if (count > 0)
        std::memcpy(tail_, text.data() + at, count);
    bytes_ = tail_;
    inText_ = (std::uint64_t{1} << count) - 1;
}

#if defined(__SSE2__)
namespace detail {
// The 64 bits of four 16-byte comparisons, written out: the compiler does not
// unroll a loop at -O2, and its shifts by a variable would chain the parts.
template <typename Compare>
inline std::uint64_t MaskOf(const unsigned char* bytes, Compare compare) {
    auto part = [&](int k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(compare(v)))};
    };
    return part(0) | (part(1) << 16) | (part(2) << 32) | (part(3) << 48);
}
} // namespace detail

inline std::uint64_t ByteBlock::Equal(char byte) const {
    const __m128i wanted = _mm_set1_epi8(byte);
    return inText_ & detail::MaskOf(bytes_, [&](__m128i v) { return _mm_cmpeq_epi8(v, wanted); });
}

inline std::uint64_t ByteBlock::High() const {
    return inText_ & detail::MaskOf(bytes_, [](__m128i v) { return v; });
}

// (b | 0x20) - 'a' below 26, unsigned: compared signed with the sign bit
// flipped, as SSE2 has no unsigned byte comparison.
inline std::uint64_t ByteBlock::AsciiLetters() const {
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i offset = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(-0x80 + 26));
    return inText_ & detail::MaskOf(bytes_, [&](__m128i v) {
               return _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(v, caseBit), offset), limit);
           });
}
namespace detail {
// Bytes lo..hi: (b - lo) below the range's size, unsigned.
inline __m128i InRange(__m128i v, unsigned char lo, unsigned char hi) {
    const __m128i signBit = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i offset =
        _mm_xor_si128(_mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo))), signBit);
    return _mm_cmplt_epi8(offset, _mm_set1_epi8(static_cast<char>((hi - lo + 1) ^ 0x80)));
}

inline __m128i EqualTo(__m128i v, unsigned char b) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b)));
}
} // namespace detail

// C2..C5, E0..EF but E6 and EA, F0, F2, F4.
inline std::uint64_t ByteBlock::Utf8Leads() const {
    using detail::EqualTo;
    return inText_ & detail::MaskOf(bytes_, [](__m128i v) {
               const __m128i threeBytes =
                   _mm_andnot_si128(_mm_or_si128(EqualTo(v, 0xE6), EqualTo(v, 0xEA)),
                                    detail::InRange(v, 0xE0, 0xEF));
               const __m128i fourBytes =
                   _mm_or_si128(EqualTo(v, 0xF0), _mm_or_si128(EqualTo(v, 0xF2), EqualTo(v, 0xF4)));
               return _mm_or_si128(detail::InRange(v, 0xC2, 0xC5),
                                   _mm_or_si128(threeBytes, fourBytes));
           });
}

inline std::uint64_t ByteBlock::PairLeads() const {
    return inText_ &
           detail::MaskOf(bytes_, [](__m128i v) { return detail::InRange(v, 0xC2, 0xC5); });
}

inline std::uint64_t ByteBlock::Continuations() const {
    return inText_ &
           detail::MaskOf(bytes_, [](__m128i v) { return detail::InRange(v, 0x80, 0xBF); });
}
#else
namespace detail {
template <typename Test> std::uint64_t MaskOf(const unsigned char* bytes, Test test) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kMaskBlock; ++i) {
        mask |= std::uint64_t{test(bytes[i])} << i;
    }
    return mask;
}
} // namespace detail

inline std::uint64_t ByteBlock::Equal(char byte) const {
    const auto wanted = static_cast<unsigned char>(byte);
    return inText_ & detail::MaskOf(bytes_, [&](unsigned char b) { return b == wanted; });
}

inline std::uint64_t ByteBlock::High() const {
    return inText_ & detail::MaskOf(bytes_, [](unsigned char b) { return b >= 0x80; });
}

inline std::uint64_t ByteBlock::AsciiLetters() const {
    return inText_ & detail::MaskOf(bytes_, [](unsigned char b) {
               return static_cast<unsigned char>((b | 0x20) - 'a') < 26;
           });
}

inline std::uint64_t ByteBlock::Utf8Leads() const {
    return inText_ &
           detail::MaskOf(bytes_, [](unsigned char b) { return detail::kLeadLength[b] != 0; });
}

inline std::uint64_t ByteBlock::PairLeads() const {
    return inText_ & detail::MaskOf(bytes_, [](unsigned char b) { return b >= 0xC2 && b <= 0xC5; });
}

inline std::uint64_t ByteBlock::Continuations() const {
    return inText_ & detail::MaskOf(bytes_, [](unsigned char b) { return (b & 0xC0) == 0x80; });
}
#endif

} // namespace netfilter
