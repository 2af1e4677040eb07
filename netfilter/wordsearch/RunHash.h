#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// A run of letters in lower case and its hash: the word table's words and
// the run search's runs are folded and hashed alike.
namespace netfilter {

inline constexpr std::size_t kHashChunk = 16;

inline std::uint64_t Load64(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The run hash: 16 bytes per step with no chain of multiplications per
// byte. Its high bits are the well mixed ones: the run filter and the table
// take theirs.
inline std::uint64_t MixChunk(std::uint64_t hash, std::uint64_t first, std::uint64_t second) {
    return ((first ^ std::rotl(hash, 32)) * 0x9E3779B97F4A7C15ull) ^
           (second * 0xC2B2AE3D27D4EB4Full);
}

inline std::uint64_t HashStart(std::size_t length) {
    return 0x243F6A8885A308D3ull ^ length;
}

// The hash of a word in lower case, as the run search hashes a run: the
// last chunk with zeros after the word.
std::uint64_t Hash(std::string_view lowered);

// Per two-byte UTF-8 sequence (lead C2..C5, then 80..BF), its lower case.
// Made at its first use, not when a program loads the filter.
using PairTable = std::array<std::array<std::uint8_t, 2>, 4 * 64>;
const PairTable& PairLower();

// A run of letters to lower case (as AnsiLowerCase has it) in place, byte by
// byte through the tables: in a run of letters a byte C2..C5 always leads a
// two-byte UTF-8 letter, every other byte is a letter on its own.
void LowerByTable(std::uint8_t* bytes, std::size_t length);

// A run longer than 16 letters in lower case, in a buffer of the thread's
// that the next call reuses.
std::string_view LowerLongRun(std::string_view run);

} // namespace netfilter
