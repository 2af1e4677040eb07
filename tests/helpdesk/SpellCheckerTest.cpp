// The topic editor's spell checker with the real Polish Hunspell dictionary,
// whose files are in ISO-8859-2.
#include "helpdesk/core/TSpellChecker.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

TEST(SpellChecker, PolishWordsWithAndWithoutTheirDiacritics) {
    // The default constructor loads the Polish dictionary. Words are passed in UTF-8, and forms
    // without diacritics are rejected.
    helpdesk::TSpellChecker checker;
    for (const char* word : {"zażółć", "gęślą", "jaźń", "Łódź", "pomoc", "źdźbło"})
        EXPECT_TRUE(checker.Check(word)) << word;
    for (const char* word : {"zazolc", "gesla", "Lodz", "zdzblo", "pomocc"})
        EXPECT_FALSE(checker.Check(word)) << word;

    auto suggestions = checker.Suggest("gesla");
    // Suggest returns at most kMaxSuggestions entries.
    EXPECT_LE(suggestions.size(), helpdesk::kMaxSuggestions);
    EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "gęślą"), suggestions.end())
        << "suggestions come back in UTF-8";

    checker.Ignore("Vigilor");
    EXPECT_TRUE(checker.Check("Vigilor"));
    // Ignore stores the word, and the typographic apostrophe and the ASCII one count as the same.
    checker.Ignore("Skąpiec’s");
    EXPECT_TRUE(checker.Check("Skąpiec's")) << "both apostrophes are one";
}

// The constructor throws std::runtime_error when the dictionary files cannot be opened.
TEST(SpellChecker, AMissingDictionaryIsReported) {
    EXPECT_THROW(helpdesk::TSpellChecker("/nonexistent/pl.aff", "/nonexistent/pl.dic"),
                 std::runtime_error);
}

TEST(SpellWords, SplitByTheWordCharacters) {
    auto words = helpdesk::SpellWords(u"Zażółć (gęślą)  jaźń: 'cytat' R&D x1/é");
    std::vector<std::string> texts;
    for (const auto& word : words)
        texts.push_back(word.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Zażółć", "gęślą", "jaźń", "cytat", "R&D", "x1"}));
    // "Zażółć (" is 8 UTF-16 units long, so "gęślą" starts at 8. "cytat" starts at 23, just after
    // the opening apostrophe. '&' inside a word is kept, and "x1/é" yields only "x1".
    EXPECT_EQ(words[1].Start, 8u) << "positions in UTF-16 units, as the editor counts";
    EXPECT_EQ(words[1].Length, 5u);
    EXPECT_EQ(words[3].Start, 23u) << "apostrophes at the ends are not part of the word";
    EXPECT_TRUE(helpdesk::SpellWords(u"  ...  ").empty());
}

} // namespace
