#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

private:
    // The text's own bytes where 64 are left, else a zero-padded copy.
    const unsigned char* bytes_;
    std::uint64_t inText_;
    alignas(16) unsigned char tail_[kMaskBlock];
};

} // namespace netfilter
