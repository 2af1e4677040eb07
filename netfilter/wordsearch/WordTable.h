#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The table of distinct words and the run filter as the image lays them out:
// the builder fills them, Open checks them, the search probes them.
namespace netfilter {

// An empty slot of the table.
inline constexpr std::uint32_t kNoWord = 0xFFFFFFFFu;
inline constexpr std::size_t kTableSizeLimit = std::size_t{1} << 31;

// At most two thirds full.
inline bool TableFull(std::size_t words, std::size_t size) {
    return 3 * words > 2 * size;
}

inline std::size_t TableSizeFor(std::size_t words) {
    std::size_t size = 64;
    while (TableFull(words, size)) {
        size *= 2;
    }
    return size;
}

// The table's hash: the high half of the 64-bit one.
inline std::uint32_t TableHash(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32);
}

// The shift that gives a hash's bit in a run filter of `bits` bits (a power
// of two): its high bits.
inline unsigned FilterShift(std::size_t bits) {
    return static_cast<unsigned>(64 - std::countr_zero(bits));
}

// A run word's two bits in the run filter: the hash's bit, and one more of
// the same 64-bit word taken from the six hash bits below it. Two bits let
// several times fewer other runs through than one, for the same one read.
struct RunFilterPlace {
    RunFilterPlace(std::uint64_t hash, unsigned shift)
        : word(static_cast<std::size_t>(hash >> shift) / 64),
          mask(Bit((hash >> shift) % 64) | Bit((hash >> (shift - 6)) % 64)) {}
    static std::uint64_t Bit(std::uint64_t at) { return std::uint64_t{1} << at; }
    std::size_t word;
    std::uint64_t mask;
};

} // namespace netfilter
