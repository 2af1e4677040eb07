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

// A run word's four bits in the run filter: the hash's bit, and three more of
// the same 64-bit word, each from the next six hash bits below it. Four bits
// let through as few other runs as two do in a filter twice as large, for
// the same one read. The hash is shifted once: the word and its four bits
// lie at fixed places of what is left.
struct RunFilterPlace {
    RunFilterPlace(std::uint64_t hash, unsigned shift) : RunFilterPlace(hash >> (shift - 18)) {}
    std::size_t word;
    std::uint64_t mask;

private:
    explicit RunFilterPlace(std::uint64_t below)
        : word(static_cast<std::size_t>(below >> 24)),
          mask(Bit(below >> 18) | Bit(below >> 12) | Bit(below >> 6) | Bit(below)) {}
    static std::uint64_t Bit(std::uint64_t at) { return std::uint64_t{1} << (at % 64); }
};

} // namespace netfilter
