#include "platform/sysroot/AsciiText.h"

#include "tests/common/ScopedLocale.h"

#include <gtest/gtest.h>

namespace {

TEST(AsciiText, FoldsOnlyAsciiLettersWhateverTheLocale) {
    for (const char* name : {"C", "pl_PL.ISO-8859-2", "pl_PL.UTF-8"}) {
        testing_support::ScopedLocale locale(name);
        if (!locale.Ok())
            GTEST_SKIP() << "locale " << name << " is not installed (run scripts/install-deps.sh)";
        EXPECT_EQ(platform::Lower("ABC-xyz \xA3\xD3"), "abc-xyz \xA3\xD3") << name;
        EXPECT_EQ(platform::Upper("abc-XYZ \xB3\xF3"), "ABC-XYZ \xB3\xF3") << name;
        EXPECT_TRUE(platform::SameTextAscii("TfrmMain", "TFRMMAIN")) << name;
        EXPECT_FALSE(platform::SameTextAscii("\xA3", "\xB3")) << name;
        EXPECT_FALSE(platform::SameTextAscii("abc", "abcd")) << name;
    }
}

TEST(AsciiText, TrimmedDropsBlanksAndControlCharactersAtBothEnds) {
    EXPECT_EQ(platform::Trimmed(" \t key = value \r\n"), "key = value");
    EXPECT_EQ(platform::Trimmed("\x01word\x1f"), "word");
    EXPECT_EQ(platform::Trimmed("ż\xA0"), "ż\xA0");
    EXPECT_EQ(platform::Trimmed(" \t\r\n"), "");
}

struct LinesCase {
    const char* name;
    std::string_view text;
    std::vector<std::string> lines;
};

TEST(AsciiText, SplitLinesEndsALineAtCrLfOrCrLf) {
    const LinesCase cases[] = {
        {"empty", "", {}},
        {"lf", "a\nb\n", {"a", "b"}},
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"lone cr", "a\rb\r", {"a", "b"}},
        {"mixed", "a\r\n\rb\nc", {"a", "", "b", "c"}},
        {"lf cr is two ends", "a\n\rb", {"a", "", "b"}},
        {"last line without end", "a\r\nb", {"a", "b"}},
        {"empty lines kept", "\n\n", {"", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SplitLines(c.text), c.lines) << c.name;
}

TEST(AsciiText, SplitAtKeepsEveryPieceEmptyOnesToo) {
    const struct {
        const char* text;
        std::vector<std::string_view> pieces;
    } cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a\tb", {"a", "b"}},
        {"a\t", {"a", ""}},
        {"\t\tc", {"", "", "c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SplitAt(c.text, '\t'), c.pieces) << c.text;
}

} // namespace
