#pragma once

#include "netfilter/wordsearch/ByteMasks.h"
#include "netfilter/wordsearch/LetterBlocks.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace netfilter {

// Bits 0 .. count - 1 (count < 64).
inline constexpr std::uint64_t LowBits(std::size_t count) {
    return (std::uint64_t{1} << count) - 1;
}

// A UTF-8 sequence of the block before that ends in this one.
struct SequenceCarry {
    std::size_t end = 0;
    bool letter = false;
};

// Bit i set when text[at + i] belongs to a letter, the text read character by
// character as CharAt reads it. Only the bytes above ASCII are looked at one
// by one, and UTF-8 pairs are read by masks where no longer sequence may
// start; else a UTF-8 lead, always the start of a character, is decided where
// it stands.
std::uint64_t LetterMask(std::string_view text, std::size_t at, SequenceCarry& carry);

// The letter blocks of a text of at least `from` bytes found at once (in a
// buffer of the thread's that the next call reuses); null when they cannot be.
const LetterBlock* WideLetterBlocks(std::string_view text, std::size_t from);

// The runs of letters of a text in order, found 64 bytes at a time in the
// blocks' letter masks; a run that reaches a block's end goes on into the
// next block. Defined here, and no pointer to it handed out: its state stays
// in registers through the run search's loop.
class LetterRuns {
public:
    explicit LetterRuns(std::string_view text)
        : text_(text), blocks_(WideLetterBlocks(text, kWideFrom)) {}

    // The next run text[start, end); false after the last.
    bool Next(std::size_t& start, std::size_t& end);

private:
    // Shorter texts (a line, an address) are read block by block.
    static constexpr std::size_t kWideFrom = 4 * kMaskBlock;

    bool NextBlock();

    std::string_view text_;
    const LetterBlock* blocks_; // the text's blocks found at once, or none
    std::size_t block_ = 0;
    std::size_t next_ = 0;
    std::uint64_t letters_ = 0; // those of the block not yet in a run reported
    SequenceCarry carry_;
};

// Defined here: the run search calls them for every run and every block.
inline bool LetterRuns::Next(std::size_t& start, std::size_t& end) {
    while (letters_ == 0) {
        if (!NextBlock()) {
            return false;
        }
    }
    const int first = std::countr_zero(letters_);
    start = block_ + first;
    std::uint64_t filled = letters_ | LowBits(first);
    while (filled == ~std::uint64_t{0}) {
        if (!NextBlock()) {
            letters_ = 0;
            end = text_.size();
            return true;
        }
        filled = letters_;
    }
    end = block_ + std::countr_one(filled);
    letters_ &= filled + 1; // clears the run's bits
    return true;
}

inline bool LetterRuns::NextBlock() {
    if (next_ >= text_.size()) {
        return false;
    }
    block_ = next_;
    next_ += kMaskBlock;
    // A block with no lead needs no reading byte by byte, unless a sequence
    // of the block before ends in it.
    const LetterBlock* found = blocks_ ? &blocks_[block_ / kMaskBlock] : nullptr;
    if (found && !found->withLeads && carry_.end <= block_) {
        letters_ = found->letters;
        return true;
    }
    SequenceCarry carry = carry_;
    letters_ = LetterMask(text_, block_, carry);
    carry_ = carry;
    return true;
}

} // namespace netfilter
