#include "netfilter/WordMatcher.h"

#include "netfilter/WholeWord.h"

#include <gtest/gtest.h>
#include <random>

namespace netfilter {
namespace {

// The definition: one ContainsWholeWord per entry, in list order.
int FirstWholeWordByDefinition(const WordList& list, std::string_view text) {
    const auto& entries = list.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (ContainsWholeWord(entries[i].word, text)) {
            return static_cast<int>(i);
        }
    }
    return WordMatcher::kNotFound;
}

WordList ListOf(std::initializer_list<const char*> words) {
    WordList list;
    for (const char* word : words) {
        list.AddWordWithCategory(word, 'P');
    }
    return list;
}

TEST(WordMatcherTest, TakesTheFirstListedWordNotTheFirstInTheText) {
    WordList list = ListOf({"zupa", "kot", "pies"});
    WordMatcher matcher({&list});
    EXPECT_EQ(matcher.FindFirst(0, "pies i kot"), 1);
    EXPECT_EQ(matcher.FindFirst(0, "pies i kotek"), 2);
    EXPECT_EQ(matcher.FindFirst(0, "piesek i kotek"), WordMatcher::kNotFound);
}

TEST(WordMatcherTest, RepeatedAndEmptyWordsKeepTheirFirstIndex) {
    WordList list = ListOf({"", "kot", "pies", "kot"});
    WordMatcher matcher({&list});
    EXPECT_EQ(matcher.FindFirst(0, "kot"), 1);
    EXPECT_EQ(matcher.FindFirst(0, ""), WordMatcher::kNotFound);
}

TEST(WordMatcherTest, SeveralListsShareTheWordsButKeepTheirOwnOrder) {
    WordList first = ListOf({"kot", "pies"});
    WordList second = ListOf({"pies", "mysz"});
    WordMatcher matcher({&first, &second});
    EXPECT_EQ(matcher.FindFirst(0, "pies kot"), 0);
    EXPECT_EQ(matcher.FindFirst(1, "pies kot"), 0);
    EXPECT_EQ(matcher.FindFirst(1, "kot mysz"), 1);
    EXPECT_EQ(matcher.FindFirst(2, "kot"), WordMatcher::kNotFound);
}

TEST(WordMatcherTest, FollowsTheDefinitionWhereTheSearchDropsText) {
    WordList list = ListOf({"x-x", "-a", "a-a"});
    WordMatcher matcher({&list});
    for (const char* text : {"ax-x-x", "b-a-a", "ba-a-a", "a-a", "x-x-x"}) {
        EXPECT_EQ(matcher.FindFirst(0, text), FirstWholeWordByDefinition(list, text)) << text;
    }
}

// Random lists and texts over a small alphabet of word and non-word bytes
// (letters, Polish letters in both encodings, capitals, digits, blanks,
// hyphens) so that overlaps, repeats and boundary cases are frequent.
// Dense rows only for the root, or for every state: both ways give the same answers.
class RandomListsTest : public testing::TestWithParam<std::size_t> {};

TEST_P(RandomListsTest, AgreesWithTheDefinition) {
    const std::string alphabet = "aab -A1\xB9\xB1\xEA";
    std::mt19937 random(12345);
    auto randomText = [&](std::size_t maxLength) {
        std::string text(random() % (maxLength + 1), ' ');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        return text;
    };
    for (int round = 0; round < 400; ++round) {
        WordList list;
        for (int w = 0, count = 1 + static_cast<int>(random() % 8); w < count; ++w) {
            list.AddWordWithCategory(randomText(4), 'P');
        }
        WordMatcher matcher({&list}, GetParam());
        for (int t = 0; t < 20; ++t) {
            std::string text = randomText(30);
            ASSERT_EQ(matcher.FindFirst(0, text), FirstWholeWordByDefinition(list, text))
                << "round " << round << " text [" << text << "]";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DenseBudgets, RandomListsTest, testing::Values(1, 1u << 19));

TEST(WordMatcherTest, ManyWordsWithSharedPrefixesStillMatchExactly) {
    WordList list;
    for (int i = 0; i < 3000; ++i) {
        std::string word = "pre";
        for (int n = i; n > 0; n /= 7) {
            word += static_cast<char>('a' + n % 7);
        }
        list.AddWordWithCategory(word, 'S');
    }
    WordMatcher matcher({&list}, 64); // most states sparse
    EXPECT_EQ(matcher.FindFirst(0, "x prebb y"), FirstWholeWordByDefinition(list, "x prebb y"));
    EXPECT_EQ(matcher.FindFirst(0, "xprebb prec"), FirstWholeWordByDefinition(list, "xprebb prec"));
    EXPECT_EQ(matcher.FindFirst(0, "pregggggg"), WordMatcher::kNotFound);
}

} // namespace
} // namespace netfilter
