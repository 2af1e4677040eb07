#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// A group's anchor: the byte each of its words holds, at which the automaton
// starts looking, and the filter of the bytes around it (two before, two
// after) that tells most of a page's anchors from a word's.
namespace netfilter {

// The byte of a word that looks rarest in pages among those that are no
// ASCII letter: blanks, hyphens and digits only when the word has no other
// sign, bytes of 80..FF (common in Polish text) last.
std::uint8_t RequiredByte(std::string_view word);

// The bits of a group's context filter.
inline constexpr std::size_t kContextBits = std::size_t{1} << 16;

// Two bytes before and two after a required byte of a lower-case text,
// hashed to 16 bits.
inline std::size_t ContextKey(std::string_view lowered, std::size_t at) {
    std::uint32_t bytes = 0;
    for (std::size_t i : {at - 2, at - 1, at + 1, at + 2}) {
        bytes = (bytes << 8) | static_cast<std::uint8_t>(lowered[i]);
    }
    return (bytes * 2654435761u) >> 16;
}

// The key of a text in any case: that of its lower-cased copy.
std::size_t FoldedContextKey(std::string_view text, std::size_t at);

// Per byte value, the places around a required byte (bit 0 two before, 1
// one before, 2 one after, 3 two after) where some word holds its lower
// case; a byte that does not fold on its own may fold to anything. Empty
// where the context filter is.
std::vector<std::uint8_t> MakeContextBytes(std::uint8_t required,
                                           const std::vector<std::string>& words);

// The filter of a group's anchors; empty when some word has not two bytes
// before and two after its first required byte.
std::vector<std::uint64_t> MakeContextFilter(std::uint8_t required,
                                             const std::vector<std::string>& words);

} // namespace netfilter
