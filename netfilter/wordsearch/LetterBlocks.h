#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace netfilter {

// A block of 64 bytes of a text as the run search reads it.
struct LetterBlock {
    // Bit i set when text[64 * block + i] is a letter on its own (CharAt of
    // a single byte); to be used only where no UTF-8 lead stands.
    std::uint64_t letters = 0;
    bool withLeads = true; // or the text's last, shorter block
};

// Every block of text, read 32 bytes at a time with AVX2 (64 with AVX-512);
// false, and nothing written, without AVX2. The run search takes the blocks
// without UTF-8 leads (most of a page in a single-byte code page) from here,
// the others byte by byte.
bool FindLetterBlocksWide(std::string_view text, std::vector<LetterBlock>& blocks);

} // namespace netfilter
