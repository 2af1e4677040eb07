#pragma once

#include "netfilter/wordsearch/WideByteSet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The places of a phrase's anchor byte in a text around which each of the
// four bytes (two before, one before, one after, two after) may stand at its
// place, 64 places (a block) per mask. A page holds an anchor such as a
// blank every few bytes. Place by place, each costs four look-ups; where the
// processor has AVX2, the whole text is read once per place instead, 32
// bytes at a time (WideByteSet), each pass with only its place's tables;
// with AVX-512, 64 bytes at a time, all four places in one pass.
namespace netfilter {

class AnchorContext {
public:
    AnchorContext() = default;
    // Bit p of contextBytes[b]: byte b may stand at place p (0 two before,
    // 1 one before, 2 one after, 3 two after); 256 entries.
    AnchorContext(std::uint8_t anchor, std::span<const std::uint8_t> contextBytes);

    // The block at `block` (a multiple of 64), place by place.
    std::uint64_t BlockOneByOne(std::string_view text, std::size_t block) const;
    // Every block of text into `blocks` (one mask each), the inner ones 32
    // or 64 bytes at a time. False, and nothing written, without AVX2.
    bool AllBlocksWide(std::string_view text, std::vector<std::uint64_t>& blocks) const;

private:
    std::uint8_t anchor_ = 0;
    std::span<const std::uint8_t> bytes_;
    std::array<WideByteSet, 4> places_{}; // the bytes that may stand at each place
};

} // namespace netfilter
