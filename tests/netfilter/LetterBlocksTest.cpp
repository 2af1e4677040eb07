#include "netfilter/wordsearch/LetterBlocks.h"

#include "netfilter/wordsearch/AnsiText.h"
#include "netfilter/wordsearch/WideByteSet.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace netfilter {
namespace {

// Every byte value in every place of a block, and random texts of every
// length around the blocks' edges, mostly without leads: each block read 32
// bytes at a time holds the letters CharAt finds in its single bytes, and is
// marked where a UTF-8 lead stands or the text ends within it.
TEST(LetterBlocksTest, BlocksWithoutLeadsHoldTheLettersOfTheirBytes) {
    if (!WideByteSetsAvailable()) {
        GTEST_SKIP() << "no AVX2 here: the run search reads every block byte by byte";
    }
    std::string every;
    for (int round = 0; round < 4; ++round) {
        for (int b = 0; b < 256; ++b) {
            every.push_back(static_cast<char>((b + 61 * round) % 256));
        }
    }
    std::mt19937 random(5);
    std::vector<std::string> texts = {every};
    for (int t = 0; t < 300; ++t) {
        std::string text(random() % 400, ' ');
        for (char& c : text) {
            c = static_cast<char>(random());
            // Leads are rare, so that most blocks have none.
            if (detail::kLeadLength[static_cast<std::uint8_t>(c)] != 0 && random() % 50 != 0) {
                c = 'x';
            }
        }
        texts.push_back(text);
    }
    int withoutLeads = 0;
    for (const std::string& text : texts) {
        std::vector<LetterBlock> blocks;
        ASSERT_TRUE(FindLetterBlocksWide(text, blocks));
        ASSERT_EQ(blocks.size(), (text.size() + 63) / 64);
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const std::string_view block = std::string_view(text).substr(64 * b, 64);
            bool leads = block.size() < 64;
            std::uint64_t letters = 0;
            for (std::size_t i = 0; i < block.size(); ++i) {
                const auto byte = static_cast<std::uint8_t>(block[i]);
                leads = leads || detail::kLeadLength[byte] != 0;
                letters |= std::uint64_t{IsWordChar(AnsiLower(byte))} << i;
            }
            ASSERT_EQ(blocks[b].withLeads, leads) << "size " << text.size() << " block " << b;
            if (!leads) {
                ASSERT_EQ(blocks[b].letters, letters) << "size " << text.size() << " block " << b;
                ++withoutLeads;
            }
        }
    }
    EXPECT_GT(withoutLeads, 500);
}

} // namespace
} // namespace netfilter
