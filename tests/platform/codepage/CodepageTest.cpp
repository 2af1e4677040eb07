/*
 * Tests the code-page conversions between UTF-8 and the single-byte Windows-1250 and ISO-8859-2
 * encodings, plus the UTF-8 check and the cut by characters. Fixed Polish letters pin down both
 * directions of each conversion. The system's iconv serves as the reference for every byte.
 * Parameterised cases cover characters with no byte and malformed UTF-8, and texts to be checked
 * and cut.
 */
#include "platform/codepage/Codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <optional>

namespace {

// Eighteen letters, nine small and nine capital, each two bytes in UTF-8; LongTextConvertsWhole
// relies on that count.
constexpr const char* kPolishLetters = "ąćęłńóśźżĄĆĘŁŃÓŚŹŻ";

// The Polish letters in the order above, as each code page stores them.
constexpr const char kCp1250Letters[] =
    "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF";
constexpr const char kIsoLetters[] =
    "\xB1\xE6\xEA\xB3\xF1\xF3\xB6\xBC\xBF\xA1\xC6\xCA\xA3\xD1\xD3\xA6\xAC\xAF";

TEST(Codepage, PolishLettersMapToTheirCp1250Bytes) {
    EXPECT_EQ(platform::ToCp1250(kPolishLetters), kCp1250Letters);
    EXPECT_EQ(platform::FromCp1250(kCp1250Letters), kPolishLetters);
}

TEST(Codepage, PolishLettersMapToTheirIsoBytes) {
    EXPECT_EQ(platform::ToIso88592(kPolishLetters), kIsoLetters);
    EXPECT_EQ(platform::FromIso88592(kIsoLetters), kPolishLetters);
}

TEST(Codepage, EveryCp1250ByteRoundTripsWhereDefined) {
    // Byte 0 is left out. A "?" result also skips the byte that is '?' itself, since it converts
    // to "?" too.
    for (int byte = 1; byte < 256; ++byte) {
        std::string single(1, static_cast<char>(byte));
        std::string utf8 = platform::FromCp1250(single);
        if (utf8 == "?")
            continue; // the few undefined positions (0x81, 0x83...)
        EXPECT_EQ(platform::ToCp1250(utf8), single) << "byte " << byte;
    }
}

// One byte through the system's converter; nothing when it has no character.
std::optional<std::string> IconvByte(iconv_t Converter, int Byte) {
    char in = static_cast<char>(Byte);
    // Eight bytes hold any single UTF-8 character, which takes at most four.
    char out[8];
    char* inPtr = &in;
    char* outPtr = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    // iconv returns -1 or the count of irreversible conversions, so any result other than 0 is
    // treated as no character.
    if (::iconv(Converter, &inPtr, &inLeft, &outPtr, &outLeft) != 0)
        return std::nullopt;
    return std::string(out, outPtr - out);
}

// The table behind FromCp1250 against the system's converter, byte by byte.
TEST(Codepage, FromCp1250AgreesWithIconvForEveryByte) {
    iconv_t converter = ::iconv_open("UTF-8", "CP1250");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    // Byte 0 is included here, and any byte iconv rejects is expected to come out of FromCp1250 as
    // "?".
    for (int byte = 0; byte < 256; ++byte) {
        const std::string expected = IconvByte(converter, byte).value_or("?");
        EXPECT_EQ(platform::FromCp1250(std::string(1, static_cast<char>(byte))), expected)
            << "byte " << byte;
    }
    ::iconv_close(converter);
}

// The ISO-8859-2 table against the system's converter, byte by byte and back.
TEST(Codepage, Iso88592AgreesWithIconvForEveryByte) {
    iconv_t converter = ::iconv_open("UTF-8", "ISO-8859-2");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    for (int byte = 1; byte < 256; ++byte) {
        const std::optional<std::string> utf8 = IconvByte(converter, byte);
        // Every byte from 1 to 255 must have a character under iconv, so the ISO-8859-2 table is
        // checked in both directions with no gaps allowed.
        ASSERT_TRUE(utf8) << byte;
        const std::string single(1, static_cast<char>(byte));
        EXPECT_EQ(platform::FromIso88592(single), *utf8) << "byte " << byte;
        EXPECT_EQ(platform::ToIso88592(*utf8), single) << "byte " << byte;
    }
    ::iconv_close(converter);
}

struct LossyCase {
    const char* name;
    const char* utf8;
    const char* cp1250;
};

// Names a case by its name field in failure messages instead of printing its raw bytes.
void PrintTo(const LossyCase& c, std::ostream* os) {
    *os << c.name;
}

class CodepageLossy : public testing::TestWithParam<LossyCase> {};

TEST_P(CodepageLossy, UnmappableCharactersBecomeOneQuestionMark) {
    EXPECT_EQ(platform::ToCp1250(GetParam().utf8), GetParam().cp1250);
}

// Literals such as "a\x80" followed by "b" are split because a hex escape takes every following
// hex digit, and b is one. The name generator makes each case's name the test's name, so names
// must stay identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodepageLossy,
    testing::Values(LossyCase{"Euro",
                              "a\xE2\x82\xAC"
                              "b",
                              "a\x80"
                              "b"},                                // euro exists in 1250
                    LossyCase{"Cjk", "x\xE6\x97\xA5y", "x?y"},     // CJK: one '?', not three
                    LossyCase{"Emoji", "\xF0\x9F\x98\x80!", "?!"}, // four-byte emoji
                    LossyCase{"Truncated", "ok\xC3", "ok?"},       // truncated sequence at the end
                    LossyCase{"InvalidByte",
                              "a\xFF"
                              "b",
                              "a?b"},                                 // invalid byte
                    LossyCase{"BrokenSequence", "a\xE6\x97z", "a?z"}, // lead, one continuation
                    LossyCase{"Overlong", "\xC0\xAFx", "?x"},
                    LossyCase{"Surrogate", "\xED\xA0\x80!", "?!"},
                    LossyCase{"LeadAboveF4", "\xF5\x80\x80\x80.", "?."},
                    LossyCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Codepage, EmbeddedZeroBytesSurvive) {
    // Built with an explicit length of 3 so the zero byte is part of the string; the C-string
    // constructor would stop at it.
    std::string text("a\0b", 3);
    EXPECT_EQ(platform::ToCp1250(text), text);
    EXPECT_EQ(platform::FromIso88592(text), text);
}

TEST(Codepage, LongTextConvertsWhole) {
    std::string utf8;
    for (int i = 0; i < 5000; ++i)
        utf8 += kPolishLetters;
    std::string cp = platform::ToCp1250(utf8);
    // 5000 copies of 18 two-byte letters, 180000 UTF-8 bytes, become 90000 single bytes.
    EXPECT_EQ(cp.size(), 18u * 5000);
    EXPECT_EQ(platform::FromCp1250(cp), utf8);
}

// Which texts are UTF-8, and the first characters of one: a character is
// never cut in its middle.
struct Utf8Case {
    const char* name;
    std::string text;
    bool valid;
    // A cut length counted in characters, which may exceed the text's length.
    std::size_t characters;
    // The expected cut: "ok" followed by a lone lead byte, cut at 2, gives "ok", and text shorter
    // than the cut comes back whole, valid or not.
    std::string prefix;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf8Text : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Text, IsCheckedAndCutByCharacters) {
    EXPECT_EQ(platform::IsValidUtf8(GetParam().text), GetParam().valid);
    // A prefix is expected even for text that fails the check, as the Cp1250Bytes, Overlong and
    // Truncated cases show.
    EXPECT_EQ(platform::Utf8Prefix(GetParam().text, GetParam().characters), GetParam().prefix);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Text,
    ::testing::Values(Utf8Case{"Ascii", "abcdef", true, 3, "abc"},
                      Utf8Case{"Polish", "żółw", true, 2, "żó"},
                      Utf8Case{"Greek", "ωμέγα", true, 4, "ωμέγ"},
                      Utf8Case{"FourByte", "\xF0\x9F\x98\x80!", true, 1, "\xF0\x9F\x98\x80"},
                      Utf8Case{"ShorterThanTheCut", "żó", true, 255, "żó"},
                      Utf8Case{"Cp1250Bytes", "\xBFó\xB3w", false, 9, "\xBFó\xB3w"},
                      Utf8Case{"Overlong", "\xC0\xAF", false, 1, "\xC0\xAF"},
                      Utf8Case{"Truncated", "ok\xC5", false, 2, "ok"},
                      Utf8Case{"Empty", "", true, 5, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
