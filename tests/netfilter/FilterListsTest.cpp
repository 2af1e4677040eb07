/*
 * Checks how scrambled word rows are read back and sorted into the page and query lists.
 * AgentScrambled writes a row the way the agent does, and DecodeWordLine must undo it.
 * AddWordFileLines, given a category restriction, decides which rows reach which list and in which
 * encodings. Words renders a list as word:category strings so whole lists can be compared at once.
 * Later tests cover the built-in marker word and the blocked file extensions.
 */
#include "netfilter/wordsearch/FilterLists.h"

#include "tests/netfilter/PageEncodings.h"

#include <gtest/gtest.h>

namespace netfilter {
namespace {

using ::netfilter_test::kWordListKey;

// What the agent writes: each byte XOR-ed with the repeating key, in hex.
std::string AgentScrambled(std::string_view text, std::string_view key = kWordListKey) {
    static const char* digits = "0123456789abcdef";
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Byte i is XORed with key byte i modulo the key length, so the key repeats, and each
        // result becomes two lowercase hex digits, high nibble first.
        unsigned value =
            static_cast<unsigned char>(text[i]) ^ static_cast<unsigned char>(key[i % key.size()]);
        line += digits[value >> 4];
        line += digits[value & 15];
    }
    return line;
}

TEST(DecodeWordLineTest, ReversesTheAgentsScramble) {
    std::string row = "abc\tP\t";
    std::string line = AgentScrambled(row);
    // Six bytes at two digits each.
    EXPECT_EQ(line.size(), 12u);
    EXPECT_EQ(DecodeWordLine(line, kWordListKey), row);
}

TEST(DecodeWordLineTest, DropsAnOddLastDigitAndReadsABadPairAsBlank) {
    std::string line = AgentScrambled("ab") + "7";
    EXPECT_EQ(DecodeWordLine(line, kWordListKey), "ab");
    std::string bad = AgentScrambled("a") + "zz";
    // The bad pair "zz" is read as 32 and then unscrambled with the key's second byte, because it
    // stands at position 1.
    EXPECT_EQ(DecodeWordLine(bad, kWordListKey),
              std::string("a") + static_cast<char>(32 ^ kWordListKey[1]));
}

TEST(DecodeWordLineTest, UsesTheKeyOverAndOverForLongRows) {
    // The row is longer than the key and holds a byte above 127, so both the key's wrap-around and
    // the handling of high bytes are exercised.
    std::string row = "konstantynopolita\xF1"
                      "czykowianeczka\tS\tM";
    EXPECT_EQ(DecodeWordLine(AgentScrambled(row), kWordListKey), row);
}

std::vector<std::string> Lines(std::initializer_list<const char*> rows) {
    std::vector<std::string> lines;
    for (const char* row : rows) {
        lines.push_back(AgentScrambled(row));
    }
    return lines;
}

std::vector<std::string> Words(const WordList& list) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < list.Size(); ++i) {
        char category = list.Category(i);
        // A zero category means the word has none, and it is printed as an empty suffix.
        words.push_back(std::string(list.Word(i)) + ":" +
                        (category ? std::string(1, category) : ""));
    }
    return words;
}

TEST(FilterListsTest, FlagsAndBlockedCategoriesDecideTheLists) {
    FilterLists lists;
    lists.AddWordFileLines(Lines({"kot\tP\t", "pies\tS\tM", "mysz\tV\tX", "ryba\tD\t", "bez\t\t",
                                  "slon\tPS\t", "short"}),
                           kWordListKey, "PSV");
    // Rows with flag X, with category D outside the restriction, with no category, or with no tabs
    // at all reach neither list; slon, listed under PS, appears here as P.
    EXPECT_EQ(Words(lists.PageWordList()), (std::vector<std::string>{"kot:P", "slon:P"}));
    // The query list starts with the marker word, which has no category, and it also takes pies,
    // which is absent from the page list.
    EXPECT_EQ(
        Words(lists.QueryWordList()),
        (std::vector<std::string>{std::string(kMarkerWord) + ":", "kot:P", "pies:S", "slon:P"}));
}

TEST(FilterListsTest, NothingIsLoadedForAnEmptyRestriction) {
    FilterLists lists;
    lists.AddWordFileLines(Lines({"kot\tP\t"}), kWordListKey, "");
    EXPECT_TRUE(lists.PageWordList().Empty());
    // Even when nothing is loaded, the query list keeps its marker word.
    EXPECT_EQ(lists.QueryWordList().Size(), 1u);
}

TEST(FilterListsTest, WordsWithPolishLettersAreLoadedInEachEncodingThatDiffers) {
    FilterLists lists;
    // "źle" has ź (9F / BC / C5 BA), "żółw" only letters shared by both
    // single-byte code pages.
    lists.AddWordFileLines(Lines({"\x9F"
                                  "le\tP\t",
                                  "\xBF\xF3\xB3w\tP\t"}),
                           kWordListKey, "P");
    EXPECT_EQ(Words(lists.PageWordList()),
              (std::vector<std::string>{"\x9F"
                                        "le:P",
                                        "\xBC"
                                        "le:P",
                                        "\xC5\xBA"
                                        "le:P",
                                        "\xBF\xF3\xB3w:P", "\xC5\xBC\xC3\xB3\xC5\x82w:P"}));
    // Compile runs before FindListedWord, and the search then finds the second form of the word in
    // text of that same encoding.
    lists.Compile();
    std::string category;
    EXPECT_TRUE(lists.FindListedWord(TWordListId::PageWordList,
                                     "to \xBC"
                                     "le",
                                     category));
    EXPECT_EQ(category, "P");
}

TEST(FilterListsTest, FindsTheMarkerWordWithoutACategory) {
    FilterLists lists;
    // It is preset to a non-empty value to show that a hit with no category clears it.
    std::string category = "x";
    EXPECT_TRUE(
        lists.FindListedWord(TWordListId::QueryWordList, "q vigilor-stronazablokowana", category));
    EXPECT_EQ(category, "");
    EXPECT_FALSE(
        lists.FindListedWord(TWordListId::PageWordList, "vigilor-stronazablokowana", category));
}

TEST(FilterListsTest, BlockedExtensionsFollowTheProfileSwitches) {
    FilterLists lists;
    lists.SetBlockedExtensions(true, false);
    EXPECT_TRUE(lists.IsBlockedExtension(".EXE"));
    EXPECT_FALSE(lists.IsBlockedExtension(".ZIP"));
    // A second call replaces the earlier set of extensions instead of adding to it.
    lists.SetBlockedExtensions(false, true);
    EXPECT_FALSE(lists.IsBlockedExtension(".EXE"));
    EXPECT_TRUE(lists.IsBlockedExtension(".MPEG"));
    // Matching is case-sensitive, so only the upper-case extension is blocked.
    EXPECT_FALSE(lists.IsBlockedExtension(".mpeg"));
}

} // namespace
} // namespace netfilter
