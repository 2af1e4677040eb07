/*
 * Checks every mask of ByteBlock against a byte-by-byte reference. The text covers all 256 byte
 * values followed by random bytes. It is cut to several lengths, including zero, and read from
 * every offset up to two past its end. So each mask is compared for blocks that lie inside the
 * text, that reach its end, and that start beyond it. For every class of byte, the reference sets
 * bit i exactly when the byte at position at + i belongs to that class.
 */
#include "netfilter/wordsearch/ByteMasks.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using netfilter::ByteBlock;
using netfilter::kMaskBlock;

// The mask by its definition, byte by byte.
std::uint64_t Expected(std::string_view text, std::size_t at,
                       const std::function<bool(unsigned char)>& test) {
    // Bit i stands for text[at + i]. The loop stops at the text's end, so bits for places past it
    // stay 0. An offset at or beyond the end gives 0.
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kMaskBlock && at + i < text.size(); ++i) {
        if (test(static_cast<unsigned char>(text[at + i])))
            mask |= std::uint64_t{1} << i;
    }
    return mask;
}

bool IsAsciiLetter(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// Every byte value, then random texts read from every offset, so blocks end
// inside the text, at its end and past it.
TEST(ByteMasks, EachMaskHoldsExactlyItsBytesAndNothingPastTheText) {
    std::string text;
    for (int b = 0; b < 256; ++b)
        text.push_back(static_cast<char>(b));
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i)
        text.push_back(static_cast<char>(random()));
    for (std::size_t length : {text.size(), std::size_t{0}, std::size_t{1}, std::size_t{63},
                               std::size_t{64}, std::size_t{65}, std::size_t{200}}) {
        const std::string_view view = std::string_view(text).substr(0, length);
        // at goes up to size + 1, so blocks starting exactly at the end and one byte past it are
        // both checked and must give all-zero masks.
        for (std::size_t at = 0; at <= view.size() + 1; ++at) {
            const ByteBlock block(view, at);
            SCOPED_TRACE("length " + std::to_string(length) + " at " + std::to_string(at));
            EXPECT_EQ(block.AsciiLetters(), Expected(view, at, IsAsciiLetter));
            EXPECT_EQ(block.High(), Expected(view, at, [](unsigned char b) { return b >= 0x80; }));
            EXPECT_EQ(block.Utf8Leads(), Expected(view, at, [](unsigned char b) {
                          return netfilter::detail::kLeadLength[b] != 0;
                      }));
            EXPECT_EQ(block.PairLeads(), Expected(view, at, [](unsigned char b) {
                          return netfilter::detail::kLeadLength[b] == 2;
                      }));
            EXPECT_EQ(block.Continuations(),
                      Expected(view, at, [](unsigned char b) { return b >= 0x80 && b <= 0xBF; }));
            // The wanted bytes include NUL and a byte above 0x7F. Equal must therefore find zero
            // bytes and compare high bytes as unsigned, which the reference does through its cast.
            for (char wanted : {' ', '-', '\0', '\xB3'}) {
                EXPECT_EQ(block.Equal(wanted), Expected(view, at, [&](unsigned char b) {
                              return b == static_cast<unsigned char>(wanted);
                          }));
            }
        }
    }
}

} // namespace
