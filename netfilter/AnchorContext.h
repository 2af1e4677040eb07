#pragma once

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
// bytes at a time: whether a byte may stand at a place is a bit of a 256-bit
// set, found by `pshufb` from the byte's low half (a row mask for the byte
// values that share it) and its high half (the bit of its row).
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
    // bytes at a time. False, and nothing written, without AVX2.
    bool AllBlocksWide(std::string_view text, std::vector<std::uint64_t>& blocks) const;
    static bool WideAvailable();

private:
    // Per place, per low half of a byte value: bit r set when the byte with
    // high half r (low, rows 0..7) or r + 8 (high, rows 8..15) may stand
    // there; each 16 bytes twice, for both halves of a 32-byte register.
    struct Rows {
        alignas(32) std::array<std::uint8_t, 32> low{};
        alignas(32) std::array<std::uint8_t, 32> high{};
    };

    std::uint8_t anchor_ = 0;
    std::span<const std::uint8_t> bytes_;
    std::array<Rows, 4> rows_{};
};

} // namespace netfilter
