#include "netfilter/wordsearch/WholeWord.h"

#include "netfilter/wordsearch/AnsiText.h"

#include <gtest/gtest.h>

namespace netfilter {
namespace {

struct WholeWordCase {
    const char* word;
    const char* text;
    bool found;
};

void PrintTo(const WholeWordCase& c, std::ostream* os) {
    *os << c.word << " in " << c.text;
}

class ContainsWholeWordTest : public testing::TestWithParam<WholeWordCase> {};

TEST_P(ContainsWholeWordTest, FollowsTheWordBoundaries) {
    const WholeWordCase& c = GetParam();
    EXPECT_EQ(ContainsWholeWord(c.word, c.text), c.found) << c.word << " in " << c.text;
}

// Texts are single bytes: \xF3 ó, \xEA ę, \xA5 Ą in Windows-1250, \xB1 ą in
// ISO-8859-2.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, ContainsWholeWordTest,
    testing::Values(WholeWordCase{"kot", "m\xF3j kot.", true}, WholeWordCase{"kot", "kot-ek", true},
                    WholeWordCase{"kot", "kotek", false}, WholeWordCase{"kot", "2kot", true},
                    WholeWordCase{"kot", "\xEAkot", false},
                    WholeWordCase{"kot", "\xA5kot", false}, // capital Ą lower-cases to a letter
                    WholeWordCase{"kot", "KOT", false}, WholeWordCase{"kot", "Kkot", false},
                    WholeWordCase{"kot", "\xB1kot", false}, // ISO-8859-2 ą is a letter too
                    WholeWordCase{"kot", "kotek kot", true}, WholeWordCase{"kot", "", false},
                    WholeWordCase{"", "kot", false}, WholeWordCase{"kot", "kotkot kot", true},
                    // After a miss the rest of the text is searched as a text of its own:
                    // the byte before the next occurrence is then a blank.
                    WholeWordCase{"-a", "b-a-a", true}, WholeWordCase{"x-x", "ax-x-x", false}));

TEST(AnsiTextTest, LowerCasesThePolishCapitalsOfWindows1250AndIso88592) {
    EXPECT_EQ(AnsiLowerCase("ABC\xA5\x8C\x8F\xA3\xAF\xC6\xCA\xD1\xD3\xD7"),
              "abc\xB9\x9C\x9F\xB3\xBF\xE6\xEA\xF1\xF3\xD7");
    EXPECT_EQ(AnsiLowerCase("\xA1\xA6\xAC\xBC"), "\xB1\xB6\xBC\xBC") << "ISO-8859-2 ź stays";
}

TEST(AnsiTextTest, ToIso88592ChangesOnlyTheSixLettersThatDiffer) {
    EXPECT_EQ(ToIso88592("\xA5\x8C\x8F\xB9\x9C\x9F"), "\xA1\xA6\xAC\xB1\xB6\xBC");
    EXPECT_EQ(ToIso88592("\xB3\xBF\xE6\xEA\xF1\xF3 abc"), "\xB3\xBF\xE6\xEA\xF1\xF3 abc");
}

} // namespace
} // namespace netfilter
