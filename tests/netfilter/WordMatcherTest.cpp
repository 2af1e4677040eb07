#include "netfilter/wordsearch/WordMatcher.h"

#include "netfilter/wordsearch/AnsiText.h"
#include "netfilter/wordsearch/WholeWord.h"

#include <gtest/gtest.h>
#include <random>

namespace netfilter {
namespace {

// The definition: one ContainsWholeWord per entry, in list order, in the
// lower-cased text (listed words are in lower case).
int FirstWholeWordByDefinition(const WordList& list, std::string_view text) {
    const std::string lowered = AnsiLowerCase(text);
    for (std::size_t i = 0; i < list.Size(); ++i) {
        if (ContainsWholeWord(list.Word(i), lowered)) {
            return static_cast<int>(i);
        }
    }
    return WordMatcher::kNotFound;
}

WordList WordListOf(std::initializer_list<const char*> words) {
    WordList list;
    for (const char* word : words) {
        list.AddWordWithCategory(word, 'P');
    }
    return list;
}

TEST(WordMatcherTest, TakesTheFirstListedWordNotTheFirstInTheText) {
    WordList list = WordListOf({"zupa", "kot", "pies"});
    WordMatcher matcher({&list});
    EXPECT_EQ(matcher.FindFirst(0, "pies i kot"), 1);
    EXPECT_EQ(matcher.FindFirst(0, "pies i kotek"), 2);
    EXPECT_EQ(matcher.FindFirst(0, "piesek i kotek"), WordMatcher::kNotFound);
}

TEST(WordMatcherTest, RepeatedAndEmptyWordsKeepTheirFirstIndex) {
    WordList list = WordListOf({"", "kot", "pies", "kot"});
    WordMatcher matcher({&list});
    EXPECT_EQ(matcher.FindFirst(0, "kot"), 1);
    EXPECT_EQ(matcher.FindFirst(0, ""), WordMatcher::kNotFound);
}

TEST(WordMatcherTest, SeveralListsShareTheWordsButKeepTheirOwnOrder) {
    WordList first = WordListOf({"kot", "pies"});
    WordList second = WordListOf({"pies", "mysz"});
    WordMatcher matcher({&first, &second});
    EXPECT_EQ(matcher.FindFirst(0, "pies kot"), 0);
    EXPECT_EQ(matcher.FindFirst(1, "pies kot"), 0);
    EXPECT_EQ(matcher.FindFirst(1, "kot mysz"), 1);
    EXPECT_EQ(matcher.FindFirst(2, "kot"), WordMatcher::kNotFound);
}

TEST(WordMatcherTest, FollowsTheDefinitionWhereTheSearchDropsText) {
    WordList list = WordListOf({"x-x", "-a", "a-a"});
    WordMatcher matcher({&list});
    for (const char* text : {"ax-x-x", "b-a-a", "ba-a-a", "a-a", "x-x-x"}) {
        EXPECT_EQ(matcher.FindFirst(0, text), FirstWholeWordByDefinition(list, text)) << text;
    }
}

// Random lists (in lower case) and texts (as they come) over a small alphabet
// of word and non-word bytes (letters, Polish letters in every encoding,
// capitals, digits, blanks, hyphens) so that overlaps, repeats and boundary
// cases are frequent: the search, which folds the text's case itself, finds
// what the definition finds in the lower-cased text. Short
// words meet every byte; long ones in a smaller alphabet also take the path
// that looks at the bytes around blanks before running the automaton.
struct RandomCase {
    std::size_t denseBudget;
    std::string alphabet;
    std::size_t maxWordLength;
    std::size_t maxTextLength;
};

void PrintTo(const RandomCase& c, std::ostream* os) {
    *os << "budget " << c.denseBudget << " alphabet " << c.alphabet.size() << " words up to "
        << c.maxWordLength;
}

class RandomListsTest : public testing::TestWithParam<RandomCase> {};

TEST_P(RandomListsTest, AgreesWithTheDefinition) {
    const RandomCase& c = GetParam();
    std::mt19937 random(12345);
    auto randomText = [&](std::size_t maxLength) {
        std::string text(random() % (maxLength + 1), ' ');
        for (char& ch : text) {
            ch = c.alphabet[random() % c.alphabet.size()];
        }
        return text;
    };
    for (int round = 0; round < 400; ++round) {
        WordList list;
        for (int w = 0, count = 1 + static_cast<int>(random() % 8); w < count; ++w) {
            list.AddWordWithCategory(AnsiLowerCase(randomText(c.maxWordLength)), 'P');
        }
        WordMatcher matcher({&list}, c.denseBudget);
        for (int t = 0; t < 20; ++t) {
            std::string text = randomText(c.maxTextLength);
            ASSERT_EQ(matcher.FindFirst(0, text), FirstWholeWordByDefinition(list, text))
                << "round " << round << " text [" << text << "]";
        }
    }
}

// The sixth to eighth mix bytes of UTF-8 sequences (leads C3, C4, C5, E2,
// continuation bytes that are Windows-1250 letters on their own, capitals of
// every encoding) with single bytes, so that words start and end inside
// sequences too; the fourth meets capitals around the blanks the automaton
// is anchored at; the last two read texts of several blocks of 64 bytes, in
// which the runs of letters and the anchors are looked for.
INSTANTIATE_TEST_SUITE_P(
    Lists, RandomListsTest,
    testing::Values(RandomCase{1, "aab -A1\xB9\xB1\xEA", 4, 30},
                    RandomCase{1u << 19, "aab -A1\xB9\xB1\xEA", 4, 30},
                    RandomCase{1u << 19, "aab ", 8, 60},
                    RandomCase{1u << 19, "aAb \xA3\xB3", 8, 60}, RandomCase{1, "ab a", 7, 60},
                    RandomCase{1u << 19, "ab \xC4\x85\x9C\xC5\xE2\x80", 5, 40},
                    RandomCase{1, "a-\xC4\x84\x85\xB9\xC3\x97", 6, 40},
                    RandomCase{1u << 19, "aA -\xA5\xB9\xA1\xC4\x84\x85\xC5\x81\xC3\x93", 5, 40},
                    RandomCase{1u << 19, "aab aA-\xB9\xC4\x85", 7, 300},
                    RandomCase{1u << 19, "aAb \xC4\x84\x85\xC2\xB3\x9C", 6, 200}));

// The anchors are looked for 64 bytes at a time: a phrase is found with its
// anchor at the text's first and last two bytes, either side of a block's
// end, in texts shorter and longer than a block and long enough to be read
// all at once; in capitals, in both encodings, among bytes that make it
// whole or not.
TEST(WordMatcherTest, FindsPhrasesWhereverTheirAnchorFallsInTheBlocks) {
    WordList list =
        WordListOf({"ab cd", "x-y", "\xB9z \xB9z", "\xC4\x85z-\xC4\x85z", "kot i pies"});
    WordMatcher matcher({&list});
    const std::vector<std::string> placed = {
        "ab cd",  "AB cD",    "x-y",     "\xA5z \xB9Z", "\xC4\x84Z-\xC4\x85z",
        "ab  cd", "ab cd cd", "X-Y-x-y", "kot i pies",  "kot i PIES i kot"};
    int found = 0;
    for (std::size_t size : {3, 5, 63, 64, 65, 66, 127, 128, 129, 130, 200, 256, 322}) {
        for (char filler : {'.', 'q', ' '}) {
            for (const std::string& phrase : placed) {
                for (std::size_t at = 0; at + phrase.size() <= size; ++at) {
                    std::string text(size, filler);
                    text.replace(at, phrase.size(), phrase);
                    const int expected = FirstWholeWordByDefinition(list, text);
                    ASSERT_EQ(matcher.FindFirst(0, text), expected)
                        << "[" << text << "] phrase at " << at;
                    found += expected != WordMatcher::kNotFound;
                }
            }
        }
    }
    EXPECT_GT(found, 1000);
}

// The run search reads the text 64 bytes at a time and a run 16 bytes at a
// time: runs and UTF-8 letters across a block's end, runs longer than 16
// bytes, runs at the text's very end, and single-byte signs next to letters.
struct PlacedCase {
    const char* name;
    std::string word; // listed, in lower case
    std::string text;
    bool found;
};

std::string Blanks(std::size_t count) {
    return std::string(count, ' ');
}

void PrintTo(const PlacedCase& c, std::ostream* os) {
    *os << c.name;
}

class PlacedRunsTest : public testing::TestWithParam<PlacedCase> {};

TEST_P(PlacedRunsTest, FindsTheWordAsTheDefinitionDoes) {
    const PlacedCase& c = GetParam();
    WordList list = WordListOf({"zzz", c.word.c_str()});
    WordMatcher matcher({&list});
    const int expected = c.found ? 1 : WordMatcher::kNotFound;
    ASSERT_EQ(FirstWholeWordByDefinition(list, c.text), expected);
    EXPECT_EQ(matcher.FindFirst(0, c.text), expected);
}

const std::string kLong = "konstantynopolita\xC5\x84"
                          "czykowianeczka"; // 32 bytes, ń in UTF-8

INSTANTIATE_TEST_SUITE_P(
    Edges, PlacedRunsTest,
    testing::Values(
        PlacedCase{"RunEndsWithTheFirstBlock", "kot", Blanks(61) + "Kot", true},
        PlacedCase{"RunAcrossTheBlockEnd", "kotek", Blanks(62) + "KOTEK i", true},
        PlacedCase{"PartOfARunAcrossTheBlockEnd", "kot", Blanks(62) + "kotek", false},
        PlacedCase{"RunFromTheSecondBlockOn", "kot", Blanks(64) + "kot", true},
        PlacedCase{"RunOverAWholeBlock", std::string(70, 'a'), "x " + std::string(70, 'A') + ".",
                   true},
        PlacedCase{"RunEndingAtTheTextsEndOnABlockEnd", "abcdefghijklmnopqrst",
                   Blanks(108) + "ABCDEFGHIJKLMNOPQRST", true},
        PlacedCase{"LongerRunAtTheTextsEndOnABlockEnd", "bcdefghijklmnopqrst",
                   Blanks(108) + "ABCDEFGHIJKLMNOPQRST", false},
        PlacedCase{"Utf8LetterSplitByTheBlockEnd",
                   "\xC5\x82\xC3\xB3"
                   "d\xC5\xBA",
                   Blanks(63) + "\xC5\x81\xC3\x93"
                                "D\xC5\xB9!",
                   true},
        PlacedCase{"Utf8SignSplitByTheBlockEndSeparates", "pies", Blanks(60) + "kot\xC2\xB3pies",
                   true},
        PlacedCase{"Utf8LetterSplitByABlockEndInALongText",
                   "kot\xC5\x82"
                   "ab",
                   Blanks(188) +
                       "KOT\xC5\x81"
                       "AB" +
                       Blanks(100),
                   true},
        PlacedCase{"Utf8SignSplitByABlockEndInALongText", "pies",
                   Blanks(188) + "kot\xC2\xB3pies" + Blanks(100), true},
        PlacedCase{"ItsSecondByteIsNoLetterThere", "\xB3pies", Blanks(60) + "kot\xC2\xB3pies",
                   false},
        PlacedCase{"LongUtf8RunWithCapitals", kLong,
                   "o KONSTANTYNOPOLITA\xC5\x83"
                   "CZYKOWIANECZKA.",
                   true},
        PlacedCase{"LongRunDiffersPast16Bytes", kLong,
                   "konstantynopolita\xC5\x84"
                   "czykowianeczko",
                   false},
        PlacedCase{"SeventeenLettersAreNoSixteen", "abcdefghijklmnop", "abcdefghijklmnopq", false},
        PlacedCase{"SixteenLettersAtTheTextsEnd", "abcdefghijklmnop", "x ABCDEFGHIJKLMNOP", true},
        PlacedCase{"ShortTextShorterThan16Bytes", "kot", "o kot", true},
        PlacedCase{"Utf8CapitalWhoseLowerCaseHasAnotherLead",
                   "\xC3\xBF"
                   "ab",
                   "x \xC5\xB8"
                   "AB",
                   true},
        PlacedCase{"SuchACapitalInALongRun", "abcdefghijklmnopqr\xC5\x80",
                   "ABCDEFGHIJKLMNOPQR\xC4\xBF", true},
        PlacedCase{"QuotesOfWindows1250AroundARun",
                   "\x9C"
                   "ciema",
                   "\x84\x8C"
                   "ciema\x94",
                   true},
        PlacedCase{"Utf8CapitalAcrossTheRunsTwoWords",
                   "abcdefg\xC4\x85"
                   "b",
                   "ABCDEFG\xC4\x84"
                   "B",
                   true},
        PlacedCase{"Utf8CapitalAsTheLastTwoOfSixteen", "abcdefghijklmn\xC5\x82",
                   "x ABCDEFGHIJKLMN\xC5\x81", true},
        PlacedCase{"Utf8SmallLettersInCapitals", "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87",
                   "ZA\xC5\xBB\xC3\x93\xC5\x81\xC4\x86!", true},
        PlacedCase{"Utf8AndWindows1250CapitalsInOneRun",
                   "\xC5\x82\xB9"
                   "k",
                   "\xC5\x81\xA5K", true},
        PlacedCase{"Utf8AndIso88592CapitalsInOneRun", "k\xB1\xC5\x9B", "K\xA1\xC5\x9A", true},
        PlacedCase{"Utf8LetterThatDiffers",
                   "za\xC5\xBC"
                   "a",
                   "ZA\xC5\xB9"
                   "A",
                   false},
        PlacedCase{"TimesSignSeparatesAmongUtf8Letters", "kot",
                   "\xC5\x82\xC3\x97KOT\xC3\x97\xC4\x85", true},
        PlacedCase{"DivisionSignSplitByTheBlockEndSeparates", "kot",
                   Blanks(60) + "KOT\xC3\xB7\xC4\x85", true},
        PlacedCase{"Utf8PairAtTheTextsEnd", "kot\xC4\x85", Blanks(62) + "kot\xC4\x84", true},
        PlacedCase{"LeadAtTheTextsEndIsNoLetter", "kot", Blanks(62) + "\xC4\x85kot\xC4", false},
        PlacedCase{"EllipsisOfWindows1250AfterARun", "kot", "kot\x85", true},
        PlacedCase{"Windows1250LetterGluesTheRun", "kot", "kot\x9C", false}),
    [](const testing::TestParamInfo<PlacedCase>& info) { return std::string(info.param.name); });

// Runs of letters in every encoding and case, a UTF-8 pair at every place of
// a short run and beyond it: the run is found by its lower case, and a run
// with one letter changed is found as the definition finds it.
TEST(WordMatcherTest, RunsOfPolishLettersInEveryCaseAndEncoding) {
    // Each letter in lower case, then in capitals.
    const std::vector<std::pair<std::string, std::string>> letters = {{"a", "A"},
                                                                      {"\xC4\x85", "\xC4\x84"},
                                                                      {"\xC5\x82", "\xC5\x81"},
                                                                      {"\xC3\xB3", "\xC3\x93"},
                                                                      {"\xC5\xBA", "\xC5\xB9"},
                                                                      {"\xC3\xBF", "\xC5\xB8"},
                                                                      {"\xB9", "\xA5"},
                                                                      {"\xB1", "\xA1"},
                                                                      {"\xBF", "\xAF"},
                                                                      {"\xF3", "\xD3"}};
    std::mt19937 random(2026);
    for (int round = 0; round < 60; ++round) {
        // Fifty words per list, each with its text and a text one letter off.
        std::vector<std::string> words = {"zzz"};
        std::vector<std::string> texts;
        for (int w = 0; w < 50; ++w) {
            std::string word;
            std::string text;
            std::string other;
            const std::size_t count = 1 + random() % 12;
            const std::size_t changed = random() % count;
            for (std::size_t i = 0; i < count; ++i) {
                const auto& letter = letters[random() % letters.size()];
                const std::string& inText = random() % 2 ? letter.first : letter.second;
                word += letter.first;
                text += inText;
                other += i == changed ? letters[random() % letters.size()].second : inText;
            }
            words.push_back(word);
            texts.push_back(text);
            texts.push_back(other);
        }
        WordList list;
        for (const std::string& word : words) {
            list.AddWordWithCategory(word, 'P');
        }
        WordMatcher matcher({&list});
        for (std::size_t t = 0; t < texts.size(); ++t) {
            const std::string page = std::string(random() % 20, ' ') + texts[t] + ".";
            const int expected = FirstWholeWordByDefinition(list, page);
            ASSERT_EQ(matcher.FindFirst(0, page), expected) << "[" << page << "]";
            if (t % 2 == 0) {
                ASSERT_NE(expected, WordMatcher::kNotFound) << "[" << page << "]";
            }
        }
    }
}

// Texts of several blocks, short and long enough to be read all at once,
// listing words cut from the text itself, so that most are found somewhere
// and many only as parts of longer runs: over bytes that make UTF-8 pairs or
// not (leads C2 to C5 and E2, continuation bytes that are signs, letters or
// capitals on their own, × and ÷), and over single-byte letters and signs
// with a rare lead; the runs' letters by masks and one by one, and pairs
// split by a block's end, agree with the definition.
class WordsCutFromTheTextTest : public testing::TestWithParam<std::string> {};

TEST_P(WordsCutFromTheTextTest, AgreeWithTheDefinition) {
    const std::string& alphabet = GetParam();
    std::mt19937 random(31);
    int found = 0;
    for (int round = 0; round < 600; ++round) {
        std::string text(64 + random() % 600, ' ');
        for (char& ch : text) {
            ch = alphabet[random() % alphabet.size()];
        }
        const std::string lowered = AnsiLowerCase(text);
        WordList list;
        for (int w = 0; w < 3; ++w) {
            const std::size_t length = 1 + random() % 6;
            const std::size_t at = random() % (lowered.size() - length);
            list.AddWordWithCategory(lowered.substr(at, length), 'P');
        }
        WordMatcher matcher({&list});
        const int expected = FirstWholeWordByDefinition(list, text);
        ASSERT_EQ(matcher.FindFirst(0, text), expected) << "round " << round;
        found += expected != WordMatcher::kNotFound;
    }
    EXPECT_GT(found, 50);
}

INSTANTIATE_TEST_SUITE_P(
    Alphabets, WordsCutFromTheTextTest,
    testing::Values("aAb \xC2\xC3\xC4\xC5\xE2\x80\x81\x82\x84\x85\x97\xB7\xB3\x9C\xA5",
                    "aAbqqq  \xA5\xB9\xB1\xA1\xB3\xA3\x9C\x8C\xEA\xCA\xF3\xD3\x84\x94\x85"
                    "\xD7\xE9"));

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

// The run filter grows with the list: a list past the least filter's share
// of words finds every word as one below it does, and near misses of none.
TEST(WordMatcherTest, ListsOfEverySizeFindEachOfTheirWords) {
    for (int count : {1000, 70000, 150000}) {
        WordList list;
        auto word = [](int number) {
            std::string text = "w";
            for (int n = number; n > 0; n /= 26) {
                text += static_cast<char>('a' + n % 26);
            }
            return text;
        };
        for (int i = 0; i < count; ++i) {
            list.AddWordWithCategory(word(i), 'P');
        }
        WordMatcher matcher({&list});
        for (int i = 0; i < count; i += count / 97) {
            EXPECT_EQ(matcher.FindFirst(0, "x " + word(i) + ", y"), i) << count << " words";
            EXPECT_EQ(matcher.FindFirst(0, "x " + word(i) + "\xB9 y"), WordMatcher::kNotFound)
                << count << " words";
        }
        EXPECT_EQ(matcher.FindFirst(0, word(count - 1) + "."), count - 1) << count << " words";
    }
}

// One image serves every profile: entries whose category does not count are
// never found, and the answer is the first counting entry by the definition,
// a word listed under several categories included.
TEST(WordMatcherTest, OnlyEntriesOfCountingCategoriesAreFound) {
    std::mt19937 random(77);
    const std::string alphabet = "aab -\xB9";
    auto randomText = [&](std::size_t maxLength) {
        std::string text(random() % (maxLength + 1), ' ');
        for (char& ch : text) {
            ch = alphabet[random() % alphabet.size()];
        }
        return text;
    };
    auto counts = [](std::string_view category) { return category == "S" || category == "V"; };
    for (int round = 0; round < 300; ++round) {
        WordList list;
        for (int w = 0, count = 1 + static_cast<int>(random() % 8); w < count; ++w) {
            list.AddWordWithCategory(randomText(4), "PSV"[random() % 3]);
        }
        WordMatcher matcher;
        ASSERT_TRUE(matcher.Open(WordMatcher::Write({&list}), counts));
        for (int t = 0; t < 20; ++t) {
            std::string text = randomText(30);
            int expected = WordMatcher::kNotFound;
            for (std::size_t i = 0; i < list.Size() && expected == WordMatcher::kNotFound; ++i) {
                if (counts(std::string(1, list.Category(i))) &&
                    ContainsWholeWord(list.Word(i), text)) {
                    expected = static_cast<int>(i);
                }
            }
            WordMatcher::Hit hit = matcher.Find(0, text);
            ASSERT_EQ(hit.index, expected) << "round " << round << " text [" << text << "]";
            if (expected != WordMatcher::kNotFound) {
                EXPECT_EQ(hit.category, std::string(1, list.Category(expected)));
            }
        }
    }
}

} // namespace
} // namespace netfilter
