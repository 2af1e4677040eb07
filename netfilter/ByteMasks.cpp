#include "netfilter/ByteMasks.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace netfilter {

ByteBlock::ByteBlock(std::string_view text, std::size_t at) {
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
namespace {
// The 64 bits of four 16-byte comparisons.
template <typename Compare> std::uint64_t MaskOf(const unsigned char* bytes, Compare compare) {
    std::uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(compare(v)))}
                << (16 * part);
    }
    return mask;
}
} // namespace

std::uint64_t ByteBlock::Equal(char byte) const {
    const __m128i wanted = _mm_set1_epi8(byte);
    return inText_ & MaskOf(bytes_, [&](__m128i v) { return _mm_cmpeq_epi8(v, wanted); });
}

std::uint64_t ByteBlock::High() const {
    return inText_ & MaskOf(bytes_, [](__m128i v) { return v; });
}

// (b | 0x20) - 'a' below 26, unsigned: compared signed with the sign bit
// flipped, as SSE2 has no unsigned byte comparison.
std::uint64_t ByteBlock::AsciiLetters() const {
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i offset = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(-0x80 + 26));
    return inText_ & MaskOf(bytes_, [&](__m128i v) {
               return _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(v, caseBit), offset), limit);
           });
}
#else
namespace {
template <typename Test> std::uint64_t MaskOf(const unsigned char* bytes, Test test) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kMaskBlock; ++i) {
        mask |= std::uint64_t{test(bytes[i])} << i;
    }
    return mask;
}
} // namespace

std::uint64_t ByteBlock::Equal(char byte) const {
    const auto wanted = static_cast<unsigned char>(byte);
    return inText_ & MaskOf(bytes_, [&](unsigned char b) { return b == wanted; });
}

std::uint64_t ByteBlock::High() const {
    return inText_ & MaskOf(bytes_, [](unsigned char b) { return b >= 0x80; });
}

std::uint64_t ByteBlock::AsciiLetters() const {
    return inText_ & MaskOf(bytes_, [](unsigned char b) {
               return static_cast<unsigned char>((b | 0x20) - 'a') < 26;
           });
}
#endif

} // namespace netfilter
