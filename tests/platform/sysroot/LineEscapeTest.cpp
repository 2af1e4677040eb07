#include "platform/sysroot/LineEscape.h"

#include <gtest/gtest.h>

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class LineEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LineEscapeTest, EscapesBreakingCharactersAndReadsThemBack) {
    const EscapeCase& c = GetParam();
    std::string escaped = platform::EscapeLine(c.text);
    EXPECT_EQ(escaped, c.escaped);
    EXPECT_EQ(escaped.find_first_of("\t\r\n"), std::string::npos);
    EXPECT_EQ(platform::UnescapeLine(escaped), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LineEscapeTest,
    ::testing::Values(EscapeCase{"Empty", "", ""}, EscapeCase{"Plain", "plain", "plain"},
                      EscapeCase{"Tab", "a\tb", "a\\tb"},
                      EscapeCase{"LineBreak", "line\r\nnext", "line\\r\\nnext"},
                      EscapeCase{"BackslashN", "C:\\n", "C:\\\\n"},
                      EscapeCase{"TrailingBackslash", "end\\", "end\\\\"}));

TEST(LineUnescapeTest, UnknownEscapeAndTrailingBackslashKeepTheirCharacters) {
    EXPECT_EQ(platform::UnescapeLine("\\x\\"), "x\\");
}

} // namespace
