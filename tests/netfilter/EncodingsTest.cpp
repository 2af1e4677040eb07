// Listed words found in Windows-1250, ISO-8859-2 and UTF-8 text alike, as the
// filter searches a page or a query: the text lower-cased, then the lists.
#include "foundation/core/Tekst.h"
#include "netfilter/wordsearch/AnsiText.h"
#include "netfilter/wordsearch/FilterLists.h"
#include "netfilter/wordsearch/WholeWord.h"
#include "platform/codepage/Codepage.h"
#include "tests/netfilter/PageEncodings.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace netfilter {
namespace {

using ::netfilter_test::Encoded;
using ::netfilter_test::Encoding;
using ::netfilter_test::kWordListKey;

const char* Name(Encoding encoding) {
    switch (encoding) {
    case Encoding::Windows1250:
        return "Windows-1250";
    case Encoding::Iso88592:
        return "ISO-8859-2";
    default:
        return "UTF-8";
    }
}

std::string EncodeRow(std::string_view row) {
    return foundation::XorHexEncode(kWordListKey, row);
}

// The lists of one word as the agent exports it (Windows-1250, category P).
FilterLists ListsOfWord(const std::string& utf8Word) {
    FilterLists lists;
    lists.AddWordFileLines({EncodeRow(platform::ToCp1250(utf8Word) + "\tP\t")}, kWordListKey,
                           "PSVD");
    lists.Compile();
    return lists;
}

struct MatchCase {
    const char* listed; // UTF-8 here; listed as the agent writes it
    const char* text;   // UTF-8 here; searched in each of the three encodings
    bool found;
};

// The listed word only: the texts hold signs (;) that CTest names should not.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.listed;
}

class ThreeEncodingsTest : public testing::TestWithParam<std::tuple<MatchCase, Encoding>> {};

TEST_P(ThreeEncodingsTest, FindsTheListedWordOnlyAsAWholeWord) {
    const auto& [c, encoding] = GetParam();
    FilterLists lists = ListsOfWord(c.listed);
    std::string text = AnsiLowerCase(Encoded(c.text, encoding));
    std::string category;
    EXPECT_EQ(lists.FindListedWord(TWordListId::PageWordList, text, category), c.found)
        << c.listed << " in [" << c.text << "] as " << Name(encoding);
    EXPECT_EQ(category, c.found ? "P" : "");

    // The same answer as one search per form of the word.
    bool byDefinition = false;
    for (std::size_t i = 0; i < lists.PageWordList().Size(); ++i) {
        byDefinition = byDefinition || ContainsWholeWord(lists.PageWordList().Word(i), text);
    }
    EXPECT_EQ(byDefinition, c.found) << c.listed << " in [" << c.text << "] as " << Name(encoding);
}

std::string MatchCaseName(const testing::TestParamInfo<std::tuple<MatchCase, Encoding>>& info) {
    std::string name = Name(std::get<1>(info.param));
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return std::to_string(info.index / 3) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreeEncodingsTest,
    testing::Combine(
        testing::Values(
            // Where the word stands: the whole text, its start, its end, behind
            // and before signs of every kind.
            MatchCase{"kot", "kot", true}, MatchCase{"kot", "kot na dachu", true},
            MatchCase{"kot", "na dachu kot", true}, MatchCase{"kot", "mój kot.", true},
            MatchCase{"kot", "„kot”", true}, MatchCase{"kot", "kot—pies", true},
            MatchCase{"kot", "(kot)", true}, MatchCase{"kot", "kot…", true},
            MatchCase{"kot", "«kot»", true}, MatchCase{"kot", "2kot", true},
            MatchCase{"kot", "kot-ek", true},
            // Inside a longer word, Polish letters before or after it.
            MatchCase{"kot", "kotów", false}, MatchCase{"kot", "kotę", false},
            MatchCase{"kot", "ękot", false}, MatchCase{"kot", "kotek", false},
            MatchCase{"kot", "źkot", false}, MatchCase{"kot", "kotą", false},
            // Capitals: of the text around it and of the word itself.
            MatchCase{"kot", "Kot", true}, MatchCase{"kot", "KOT!", true},
            MatchCase{"kot", "ŚKOT", false}, MatchCase{"kot", "KOTĄ", false},
            MatchCase{"kot", "KOTÓW", false}, MatchCase{"żółw", "Żółw", true},
            MatchCase{"żółw", "ŻÓŁW.", true}, MatchCase{"żółw", "żółwie", false},
            MatchCase{"żółw", "ążółw", false}, MatchCase{"źle", "ŹLE", true},
            MatchCase{"źle", "bardzo źle, naprawdę", true}, MatchCase{"źle", "nieźle", false},
            MatchCase{"gęś", "Gęś»", true}, MatchCase{"gęś", "„gęś”…", true},
            MatchCase{"więź", "więź…", true}, MatchCase{"gęś", "gęślą", false},
            MatchCase{"gęś", "GĘŚLĄ", false}, MatchCase{"ściema", "to ŚCIEMA", true},
            MatchCase{"Łódź", "w łodzi i Łodzi", false}, MatchCase{"Łódź", "z ŁÓDŹ!", true},
            // A phrase: the blank is part of the word, its ends are checked.
            MatchCase{"zła gra", "ZŁA GRA", true}, MatchCase{"zła gra", "to zła gra.", true},
            MatchCase{"zła gra", "zła grała", false}, MatchCase{"zła gra", "ozła gra", false},
            MatchCase{"zła gra", "bezzła gra; zła gra", true}),
        testing::Values(Encoding::Windows1250, Encoding::Iso88592, Encoding::Utf8)),
    MatchCaseName);

TEST(ThreeEncodingsListTest, AWordIsListedOnceInEachEncodingThatDiffers) {
    FilterLists lists = ListsOfWord("źle");
    ASSERT_EQ(lists.PageWordList().Size(), 3u);
    EXPECT_EQ(lists.PageWordList().Word(0), "\x9F"
                                            "le");
    EXPECT_EQ(lists.PageWordList().Word(1), "\xBC"
                                            "le");
    EXPECT_EQ(lists.PageWordList().Word(2), "źle");
    // ł ż ó share their codes in both single-byte code pages.
    EXPECT_EQ(ListsOfWord("żółw").PageWordList().Size(), 2u);
    EXPECT_EQ(ListsOfWord("kot").PageWordList().Size(), 1u);
}

TEST(ThreeEncodingsListTest, AWordStoredWithCapitalsIsListedInLowerCase) {
    FilterLists lists = ListsOfWord("Żółw");
    std::string category;
    EXPECT_TRUE(lists.FindListedWord(TWordListId::PageWordList, "mój żółw", category));
}

// Every Polish capital folds to its small letter in each encoding, and text
// around it keeps its bytes.
TEST(AnsiLowerCaseTest, FoldsThePolishCapitalsOfEachEncoding) {
    for (Encoding encoding : {Encoding::Windows1250, Encoding::Iso88592, Encoding::Utf8}) {
        EXPECT_EQ(AnsiLowerCase(Encoded("ĄĆĘŁŃÓŚŹŻ ABC – «x» 1", encoding)),
                  Encoded("ąćęłńóśźż abc – «x» 1", encoding))
            << Name(encoding);
    }
}

TEST(AnsiLowerCaseTest, FoldsTheOtherUtf8LatinCapitalsAndLeavesSignsAlone) {
    EXPECT_EQ(AnsiLowerCase("ÀÉÖÞ ĀČĹĽŇŊŠŽŸ ×÷ € „x”"), "àéöþ āčĺľňŋšžÿ ×÷ € „x”");
}

// Windows-1250 capitals that look like the start of a two-byte UTF-8
// sequence (Ó before Ł) are still two Windows-1250 letters.
TEST(AnsiLowerCaseTest, KeepsWindows1250CapitalPairsThatLookLikeUtf8) {
    EXPECT_EQ(AnsiLowerCase(platform::ToCp1250("PÓŁ CZĘŚĆ PÓŹNO")),
              platform::ToCp1250("pół część późno"));
}

struct CharCase {
    const char* text;
    std::size_t at;
    std::size_t start;
    std::size_t length;
    bool letter;
};

// The text's bytes in hex, its bytes being cut UTF-8 or one-byte encodings.
void PrintTo(const CharCase& c, std::ostream* os) {
    for (const char* byte = c.text; *byte != '\0'; ++byte) {
        auto value = static_cast<unsigned char>(*byte);
        *os << "0123456789ABCDEF"[value >> 4] << "0123456789ABCDEF"[value & 15];
    }
    *os << "_at" << c.at;
}

class TextCharTest : public testing::TestWithParam<CharCase> {};

TEST_P(TextCharTest, ReadsUtf8SequencesAndSingleBytes) {
    const CharCase& c = GetParam();
    EXPECT_EQ(CharStart(c.text, c.at), c.start) << c.text << " @" << c.at;
    TextChar ch = CharAt(c.text, c.start);
    EXPECT_EQ(ch.length, c.length) << c.text << " @" << c.at;
    EXPECT_EQ(ch.letter, c.letter) << c.text << " @" << c.at;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextCharTest,
    testing::Values(CharCase{"a", 0, 0, 1, true}, CharCase{"A", 0, 0, 1, true},
                    CharCase{"1", 0, 0, 1, false}, CharCase{"x\xC4\x85y", 2, 1, 2, true}, // ą
                    CharCase{"x\xC5\xBBy", 1, 1, 2, true},                                // Ż
                    CharCase{"\xC3\x97", 1, 0, 2, false},                                 // ×
                    CharCase{"\xC2\xA0", 0, 0, 2, false},     // no-break space
                    CharCase{"\xE2\x80\x9C", 2, 0, 3, false}, // “ (9C alone: ś)
                    CharCase{"\xF0\x9F\x98\x80", 3, 0, 4, false},
                    CharCase{"\x9C", 0, 0, 1, true},     // Windows-1250 ś
                    CharCase{"\xB6", 0, 0, 1, true},     // ISO-8859-2 ś
                    CharCase{"\xA6", 0, 0, 1, true},     // ISO-8859-2 Ś
                    CharCase{"\xD3\xA3", 1, 1, 1, true}, // Windows-1250 ÓŁ
                    CharCase{"\xC4", 0, 0, 1, false},    // a lead cut off
                    CharCase{"\xC4x", 0, 0, 1, false},
                    CharCase{"\xEA\x9C", 1, 1, 1, true},           // Windows-1250 ęś
                    CharCase{"\xEA\x9C\xBB", 1, 1, 1, true},       // ęś»
                    CharCase{"\xF3\xB3\x94\x85", 1, 1, 1, true})); // ół”…

} // namespace
} // namespace netfilter
