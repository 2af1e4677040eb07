#include "netfilter/wordsearch/AnchorContext.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace netfilter {
namespace {

// Random context tables over every byte value, and texts of every length
// around the blocks' edges: the whole text read 32 bytes at a time gives,
// block by block, what the place-by-place look-ups give.
TEST(AnchorContextTest, AllBlocksAtOnceAgreeWithPlaceByPlace) {
    if (!WideByteSetsAvailable()) {
        GTEST_SKIP() << "no AVX2 here: only the place-by-place way runs";
    }
    std::mt19937 random(404);
    int kept = 0;
    for (int round = 0; round < 200; ++round) {
        // Each byte value may stand at each place with a chance of one in two,
        // in a few rounds almost never, so blocks keep some places and lose others.
        std::vector<std::uint8_t> contextBytes(256);
        const unsigned rare = round % 5 == 0 ? 7 : 1;
        for (std::uint8_t& places : contextBytes) {
            for (int p = 0; p < 4; ++p) {
                places |= static_cast<std::uint8_t>((random() % (rare + 1) == 0) << p);
            }
        }
        const auto anchor = static_cast<std::uint8_t>(round % 3 == 0 ? 0xB3 : ' ');
        const AnchorContext context(anchor, contextBytes);
        std::string text(random() % 700, ' ');
        for (char& c : text) {
            c = static_cast<char>(random() % 4 == 0 ? anchor : random());
        }
        std::vector<std::uint64_t> blocks;
        ASSERT_TRUE(context.AllBlocksWide(text, blocks));
        ASSERT_EQ(blocks.size(), (text.size() + 63) / 64);
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            ASSERT_EQ(blocks[b], context.BlockOneByOne(text, b * 64))
                << "round " << round << " size " << text.size() << " block " << b;
            kept += blocks[b] != 0;
        }
    }
    EXPECT_GT(kept, 100);
}

// Place by place: the four bytes around each anchor, and none too near the
// text's ends.
TEST(AnchorContextTest, APlaceNeedsEachOfItsFourBytes) {
    std::vector<std::uint8_t> contextBytes(256, 0);
    contextBytes['a'] = 1;
    contextBytes['b'] = 2;
    contextBytes['c'] = 4;
    contextBytes['d'] = 8;
    const AnchorContext context(' ', contextBytes);
    EXPECT_EQ(context.BlockOneByOne("ab cd", 0), std::uint64_t{1} << 2);
    EXPECT_EQ(context.BlockOneByOne("ab cdab cd", 0), (std::uint64_t{1} << 2) | (1u << 7));
    for (const char* text : {"ba cd", "ab dc", "xb cd", "ab cx", " cd", "ab c", "ab  cd"}) {
        EXPECT_EQ(context.BlockOneByOne(text, 0), 0u) << text;
    }
}

} // namespace
} // namespace netfilter
