#include "platform/sysroot/LineEscape.h"

#include <gtest/gtest.h>

namespace {

struct EscapeCase {
    std::string text;
    std::string escaped;
};

class LineEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LineEscapeTest, EscapesBreakingCharactersAndReadsThemBack) {
    const EscapeCase& c = GetParam();
    std::string escaped = platform::EscapeLine(c.text);
    EXPECT_EQ(escaped, c.escaped);
    EXPECT_EQ(escaped.find_first_of("\t\r\n"), std::string::npos);
    EXPECT_EQ(platform::UnescapeLine(escaped), c.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, LineEscapeTest,
                         ::testing::Values(EscapeCase{"", ""}, EscapeCase{"plain", "plain"},
                                           EscapeCase{"a\tb", "a\\tb"},
                                           EscapeCase{"line\r\nnext", "line\\r\\nnext"},
                                           EscapeCase{"C:\\n", "C:\\\\n"},
                                           EscapeCase{"end\\", "end\\\\"}));

TEST(LineUnescapeTest, UnknownEscapeAndTrailingBackslashKeepTheirCharacters) {
    EXPECT_EQ(platform::UnescapeLine("\\x\\"), "x\\");
}

} // namespace
