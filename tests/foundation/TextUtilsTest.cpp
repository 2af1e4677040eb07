/*
 * Tests the text helpers (number checks, cutting, random codes, formatting, replacing), hex and
 * base conversion, the XOR-hex scramble, and the Polish date and time helpers. Parameterised
 * suites cover IsNumber, base round trips and SecondsToText. Each case struct has its own PrintTo,
 * so a failing case is reported by its input. The expected texts pin the exact Polish word forms
 * and day counts that callers rely on.
 */
#include "foundation/core/Exception.h"
#include "foundation/core/StrUtils.h"
#include "foundation/core/Tekst.h"
#include "foundation/core/TimeUtils.h"

#include <gtest/gtest.h>
#include <set>

namespace foundation {
namespace {

struct NumberCase {
    const char* text;
    bool isNumber;

    // Prints the text in quotes, so failing cases with blank or empty input can be told apart.
    friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class IsNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(IsNumberTest, AcceptsOnlyAnOptionalMinusAndDigits) {
    EXPECT_EQ(IsNumber(GetParam().text), GetParam().isNumber) << '"' << GetParam().text << '"';
}

// Surrounding blanks, a lone "-" and leading zeros are accepted. An empty or blank text, a decimal
// point, a plus sign, an inner blank, a trailing letter or a doubled minus is not.
INSTANTIATE_TEST_SUITE_P(Texts, IsNumberTest,
                         testing::Values(NumberCase{" -12 ", true}, NumberCase{"-", true},
                                         NumberCase{"0123", true}, NumberCase{"", false},
                                         NumberCase{"   ", false}, NumberCase{"1.5", false},
                                         NumberCase{"+3", false}, NumberCase{"12a", false},
                                         NumberCase{"1 2", false}, NumberCase{"--1", false}));

TEST(StrUtilsTest, CharactersAndCuttingOfEmptyAndShortTexts) {
    // FirstChar and LastChar give '\0' for an empty text rather than failing.
    EXPECT_EQ(FirstChar(""), '\0');
    EXPECT_EQ(LastChar(""), '\0');
    EXPECT_EQ(FirstChar("abc"), 'a');
    EXPECT_EQ(LastChar("abc"), 'c');
    std::string text = "abcdef";
    // CutFirst removes and returns up to n leading characters; a shorter text is returned whole
    // and left empty.
    EXPECT_EQ(CutFirst(text, 4), "abcd");
    EXPECT_EQ(text, "ef");
    EXPECT_EQ(CutFirst(text, 4), "ef");
    EXPECT_EQ(text, "");
    // Deleting the first character of an empty text is a no-op.
    DeleteFirstChar(text);
    EXPECT_EQ(text, "");
    // A true second argument selects the Polish words; false gives "False" for false.
    EXPECT_EQ(BoolToText(true, true), "Tak");
    EXPECT_EQ(BoolToText(false, true), "Nie");
    EXPECT_EQ(BoolToText(false, false), "False");
    EXPECT_EQ(RepeatChar('x', 3), "xxx");
    // A negative count gives an empty text.
    EXPECT_EQ(RepeatChar('x', -1), "");
}

TEST(StrUtilsTest, RandomCodeHasItsGroupsAndAlphabet) {
    std::string code = "left over";
    // Three groups of four joined by '-' give 3*4+2=14 characters, with separators at 4 and 9. The
    // old contents are replaced, and with true the sampled positions are all digits.
    RandomCode(true, 3, 4, code, '-');
    ASSERT_EQ(code.size(), 14u);
    EXPECT_EQ(code[4], '-');
    EXPECT_EQ(code[9], '-');
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 13u})
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(code[i]))) << code;
    // Zero groups give an empty code.
    RandomCode(false, 0, 4, code, '-');
    EXPECT_EQ(code, "");

    // Fifty codes of 20 characters give 1000 draws from the 36 digits and capital letters; fewer
    // than 26 distinct characters would mean part of the alphabet is never drawn.
    std::set<char> seen;
    for (int i = 0; i < 50; ++i) {
        RandomCode(false, 1, 20, code, '-');
        seen.insert(code.begin(), code.end());
    }
    for (char c : seen)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'Z'));
    EXPECT_GT(seen.size(), 25u) << "characters are not drawn from the whole alphabet";
}

TEST(StrUtilsTest, RandomLettersUseBlanksOnlyWhenAsked) {
    // Without blanks only lowercase Latin letters appear. With blanks, 2000 letters must contain
    // at least one space.
    std::string plain = RandomLetters(500, false);
    ASSERT_EQ(plain.size(), 500u);
    EXPECT_EQ(plain.find_first_not_of("qwertyuiopasdfghjklzxcvbnm"), std::string::npos);
    std::string withBlanks = RandomLetters(2000, true);
    EXPECT_NE(withBlanks.find(' '), std::string::npos);
}

// The value replaces %s as plain text, and a pattern without %s ignores the value.
TEST(StrUtilsTest, FormatPutsTheValueInPlaceOfPercentS) {
    EXPECT_EQ(Format("Kod błędu: %s.", "404"), "Kod błędu: 404.");
    EXPECT_EQ(Format("Table \"%s\" exists", "topic"), "Table \"topic\" exists");
    EXPECT_EQ(Format("%s", "a%sb"), "a%sb") << "the value is not read as a pattern";
    EXPECT_EQ(Format("no value", "x"), "no value");
}

// Text inserted by a replacement is not searched again: "aaa" with "a" to "aa" gives "aaaaaa", not
// an endless loop.
TEST(StrUtilsTest, ReplaceAllReplacesEachPlaceOnce) {
    struct Case {
        std::string text, what, with, result;
    } cases[] = {
        {"%appdir%\\a;%appdir%\\b", "%appdir%", "/opt/v", "/opt/v\\a;/opt/v\\b"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"abc", "x", "y", "abc"},
        {"", "a", "b", ""},
    };
    // Each case is a copy, so ReplaceAll changes only the local text.
    for (Case c : cases) {
        ReplaceAll(c.text, c.what, c.with);
        EXPECT_EQ(c.text, c.result) << c.what << " -> " << c.with;
    }
}

// PadLeft never shortens a longer text. IntToHexStr writes uppercase digits with the width as a
// minimum, and -1 comes out as its 32-bit pattern. HexToInt takes lowercase and a leading '$', and
// gives 0 for empty, bad or wider-than-32-bit input such as nine digits.
TEST(TekstTest, PaddingAndHexadecimal) {
    EXPECT_EQ(CharString('0', 0), "");
    EXPECT_EQ(PadLeft('0', "7", 3), "007");
    EXPECT_EQ(PadLeft('0', "1234", 3), "1234");
    EXPECT_EQ(IntToHexStr(255, 1), "FF");
    EXPECT_EQ(IntToHexStr(10, 4), "000A");
    EXPECT_EQ(IntToHexStr(-1, 1), "FFFFFFFF");
    EXPECT_EQ(HexToInt("ff"), 255);
    EXPECT_EQ(HexToInt("$1A"), 26);
    EXPECT_EQ(HexToInt("g"), 0);
    EXPECT_EQ(HexToInt(""), 0);
    EXPECT_EQ(HexToInt("1FFFFFFFF"), 0);
}

struct BaseCase {
    std::uint32_t value;
    int width;
    int base;
    const char* text;

    friend void PrintTo(const BaseCase& c, std::ostream* os) {
        *os << c.value << " base " << c.base;
    }
};

class BaseConversionTest : public testing::TestWithParam<BaseCase> {};

// IntToBase pads to the width but never cuts, as 1000 with width 2 gives "1000"; BaseToInt reads
// the text back to the same value.
TEST_P(BaseConversionTest, WritesAndReadsBack) {
    const BaseCase& c = GetParam();
    EXPECT_EQ(IntToBase(c.value, c.width, c.base), c.text);
    EXPECT_EQ(BaseToInt(c.text, c.base), static_cast<std::int32_t>(c.value));
}

INSTANTIATE_TEST_SUITE_P(Values, BaseConversionTest,
                         testing::Values(BaseCase{5, 4, 2, "0101"}, BaseCase{0, 1, 2, "0"},
                                         BaseCase{0, 3, 10, "000"}, BaseCase{15, 4, 2, "1111"},
                                         BaseCase{35, 1, 36, "Z"}, BaseCase{255, 2, 16, "FF"},
                                         BaseCase{1000, 2, 10, "1000"}));

// Digits are not checked against the base: "2000" in base 2 is 2*2^3=16.
TEST(TekstTest, BaseToIntTakesLowerCaseAndDoesNotValidate) {
    EXPECT_EQ(BaseToInt("ff", 16), 255);
    EXPECT_EQ(BaseToInt("2000", 2), 16);
}

// Each byte of the text is XORed with the key byte at the same position, the key repeating, and
// written as two lowercase hex digits. With key "\x01\x02", 'a'^1=60, 'b'^2=60 and 'c'^1=62. An
// empty key leaves the bytes unchanged, and only as many key bytes as the text has are used.
TEST(TekstTest, XorHexEncodeScramblesWithARepeatingKey) {
    EXPECT_EQ(XorHexEncode("", "abc"), "616263");
    EXPECT_EQ(XorHexEncode("\x01", "abc"), "606362");
    EXPECT_EQ(XorHexEncode("\x01\x02", "abc"), "606062");
    EXPECT_EQ(XorHexEncode("\x01\x02\x03\x04\x05", "ab"), "6060");
    EXPECT_EQ(XorHexEncode("k", ""), "");
    EXPECT_EQ(XorHexEncode("", "\xff"), "ff");
}

// Decoding with the same key restores empty, ASCII and non-ASCII texts. Hex digits of either case
// are read, while an odd length or a non-hex digit gives nullopt.
TEST(TekstTest, XorHexDecodeUndoesTheScrambleAndRefusesWhatIsNoHex) {
    const std::string kKey = "K7Q2M9X4B1Z8R5T3";
    for (std::string text : {"", "123-456-789", "\x01\xff ząb"})
        EXPECT_EQ(XorHexDecode(kKey, XorHexEncode(kKey, text)), text);
    EXPECT_EQ(XorHexDecode("", "6F6b"), "ok");
    EXPECT_EQ(XorHexDecode("", "616"), std::nullopt);
    EXPECT_EQ(XorHexDecode("", "6g"), std::nullopt);
}

struct SecondsCase {
    int seconds;
    int style;
    const char* text;

    friend void PrintTo(const SecondsCase& c, std::ostream* os) {
        *os << c.seconds << "s style " << c.style;
    }
};

class SecondsToTextTest : public testing::TestWithParam<SecondsCase> {};

TEST_P(SecondsToTextTest, WritesHoursAndMinutes) {
    EXPECT_EQ(SecondsToText(GetParam().seconds, GetParam().style), GetParam().text);
}

// 7500 s is 2 h 5 min in each style: 0 words, 1 primes, 2 h/min, 3 bare numbers. Seconds below a
// minute are dropped (59 gives 0 minutes), and a zero minute part is left out (3600 gives "1
// godzina").
INSTANTIATE_TEST_SUITE_P(
    Styles, SecondsToTextTest,
    testing::Values(SecondsCase{7500, 0, "2 godziny i 5 minut"}, SecondsCase{7500, 1, "2' 5\""},
                    SecondsCase{7500, 2, "2h 5min"}, SecondsCase{3600, 0, "1 godzina"},
                    SecondsCase{59, 0, "0 minut"}, SecondsCase{300, 0, "5 minut"},
                    SecondsCase{60, 0, "1 minuta"}, SecondsCase{180, 0, "3 minuty"},
                    SecondsCase{3660, 0, "1 godzina i 1 minuta"}, SecondsCase{7500, 3, "2 5"},
                    SecondsCase{18000, 0, "5 godzin"}));

// Pins the word form for each count shown: 1 takes the singular, 2 and 4 the few-form, and 0, 12
// and 22 the many-form.
TEST(TimeUtilsTest, PolishWordForms) {
    EXPECT_EQ(HoursWord(22), "godzin");
    EXPECT_EQ(HoursWord(0), "godzin");
    EXPECT_EQ(HoursWord(4), "godziny");
    EXPECT_EQ(MinutesWord(1), "minuta");
    EXPECT_EQ(MinutesWord(2), "minuty");
    EXPECT_EQ(MinutesWord(12), "minut");
}

// Gregorian leap rule: 2004 is divisible by 4, 1900 is a century not divisible by 400, and 2000 is
// divisible by 400. Months 0 and 13 raise an Exception whose text names the unit and the function.
TEST(TimeUtilsTest, MonthLengthsFollowTheGregorianRule) {
    EXPECT_EQ(IleDniMaMiesiac(2, 2004), 29);
    EXPECT_EQ(IleDniMaMiesiac(2, 1900), 28);
    EXPECT_EQ(IleDniMaMiesiac(2, 2000), 29);
    EXPECT_EQ(IleDniMaMiesiac(4, 2001), 30);
    EXPECT_EQ(MonthName(10), "październik");
    try {
        IleDniMaMiesiac(13, 2004);
        FAIL() << "month 13 was accepted";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "U:TimeUtilities F:IleDniMaMiesiac: Błędne dane wejściowe!");
    }
    EXPECT_THROW(IleDniMaMiesiac(0, 2004), Exception);
}

TEST(TimeUtilsTest, MonthInfoOfFebruary2004) {
    TOpisMiesiaca info{};
    // The noon fraction does not matter. 1 February 2004 was a Sunday, 7 with Monday as 1, and
    // Today is 0 because the date lies outside the current month.
    GetMonthInfo(info, EncodeDate(2004, 2, 17) + 0.5);
    EXPECT_EQ(info.Name, "luty");
    EXPECT_EQ(info.Days, 29);
    EXPECT_EQ(info.FirstWeekDay, 7);
    EXPECT_EQ(info.Month, 2);
    EXPECT_EQ(info.Today, 0);
}

// For a date in the current month, Today holds the day of the month.
TEST(TimeUtilsTest, MonthInfoOfTheCurrentMonthKnowsToday) {
    TOpisMiesiaca info{};
    TDateTime now = Now();
    GetMonthInfo(info, now);
    EXPECT_EQ(info.Today, DecodeDate(now).Day);
}

TEST(TimeUtilsTest, DayInfoFindsTheWeekAroundADate) {
    TDayInfo info{};
    // 3 March 2004 is a Wednesday, day 3 with Monday as 1. The week's Monday and Sunday keep the
    // 06:00 fraction of the given date.
    TDateTime wednesday = EncodeDate(2004, 3, 3) + 0.25; // 06:00
    GetDayInfo(info, wednesday);
    EXPECT_EQ(info.Day, 3);
    EXPECT_EQ(info.WeekDay, 3);
    EXPECT_FALSE(info.Weekend);
    EXPECT_EQ(info.Month, 3);
    EXPECT_EQ(info.Year, 2004);
    EXPECT_EQ(info.DayName, "środa");
    EXPECT_DOUBLE_EQ(info.Monday, EncodeDate(2004, 3, 1) + 0.25);
    EXPECT_DOUBLE_EQ(info.Sunday, EncodeDate(2004, 3, 7) + 0.25);

    GetDayInfo(info, EncodeDate(2004, 2, 29));
    EXPECT_EQ(info.WeekDay, 7);
    EXPECT_TRUE(info.Weekend);
    EXPECT_EQ(info.DayName, "niedziela");
    GetDayInfo(info, EncodeDate(2004, 3, 1));
    // The Monday name is stored in a shortened form.
    EXPECT_EQ(info.DayName, "poniedz.");
}

// A TDateTime counts days since 30 December 1899 as a double, with the fraction as the time of
// day, which DecodeDate ignores (36526.75 is still 1 January 2000). Day 0 was a Saturday, hence 6.
TEST(DateTimeTest, DaysCountFrom30December1899) {
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_DOUBLE_EQ(EncodeDate(1970, 1, 1), 25569);
    EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526);
    DateParts date = DecodeDate(36526.75);
    EXPECT_EQ(date.Year, 2000);
    EXPECT_EQ(date.Month, 1);
    EXPECT_EQ(date.Day, 1);
    EXPECT_EQ(WeekDayNumber(0), 6);
}

} // namespace
} // namespace foundation
