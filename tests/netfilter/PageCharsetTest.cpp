// The code page of a scanned page, as the reads of the page tell it, and the
// cut-in notice written in it.
#include "netfilter/http/PageCharset.h"

#include "netfilter/http/BlockPages.h"
#include "platform/codepage/Codepage.h"

#include <gtest/gtest.h>
#include <vector>

namespace netfilter {
namespace {

struct CharsetCase {
    const char* name;
    std::vector<std::string> reads; // as they come
    TPageCharset charset;
};

void PrintTo(const CharsetCase& c, std::ostream* os) {
    *os << c.name;
}

class PageCharsetTest : public testing::TestWithParam<CharsetCase> {};

TEST_P(PageCharsetTest, FollowsTheDeclarationElseTheFirstByteAboveAscii) {
    std::uint8_t pageCharset = pcUnknown;
    for (const std::string& read : GetParam().reads) {
        NotePageCharset(pageCharset, read);
    }
    EXPECT_EQ(PageCharset(pageCharset), GetParam().charset);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageCharsetTest,
    testing::Values(
        CharsetCase{"HeaderUtf8",
                    {"http/1.1 200 ok\r\ncontent-type: text/html; charset=utf-8\r\n\r\n"},
                    pcUtf8},
        CharsetCase{"MetaInALaterRead",
                    {"http/1.1 200 ok\r\n\r\n",
                     "<meta charset=\"utf-8\">\r\n<p>za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"},
                    pcUtf8},
        CharsetCase{"MetaIso",
                    {"<meta http-equiv=content-type content='text/html; charset=iso-8859-2'>"},
                    pcIso88592},
        CharsetCase{"MetaWindows1250", {"<meta charset=windows-1250><p>\xC5\xBC"}, pcWindows1250},
        CharsetCase{"OtherNameKeepsTheNoticesOwn", {"charset=koi8-r"}, pcWindows1250},
        // Capitals anywhere: HTML and HTTP names are read in any case.
        CharsetCase{"HeaderInCapitals",
                    {"HTTP/1.1 200 OK\r\nContent-Type: text/html; CHARSET=UTF-8\r\n\r\n"},
                    pcUtf8},
        CharsetCase{"MetaInMixedCase",
                    {"<META HTTP-EQUIV=Content-Type CONTENT='text/html; Charset=\"ISO-8859-2\"'>"},
                    pcIso88592},
        // A Windows-1250 capital before bytes that would make a UTF-8 sequence
        // only after lower-casing (\xC8 would become \xE8) stays single bytes.
        CharsetCase{"CapitalBeforeContinuationBytes", {"<p>\xC8\xB3\xB9</p>"}, pcWindows1250},
        // Nothing declared: the first byte above ASCII decides, once.
        CharsetCase{"GuessedUtf8", {"<p>ascii only</p>", "<p>g\xC4\x99\xC5\x9B</p>"}, pcUtf8},
        CharsetCase{"GuessedSingleByte", {"<p>g\xEA\x9C</p>", "<p>\xC4\x99</p>"}, pcWindows1250},
        CharsetCase{"AsciiOnly", {"<p>ascii</p>"}, pcUnknown},
        // The header comes first and holds.
        CharsetCase{"HeaderBeforeMeta",
                    {"content-type: text/html; charset=utf-8\r\n\r\n<meta charset=iso-8859-2>"},
                    pcUtf8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToPageCharsetTest, WritesTheNoticeInThePagesCodePage) {
    const std::string notice = platform::ToCp1250("Dalsza część strony, Ala: źle");
    EXPECT_EQ(ToPageCharset(notice, pcUtf8), "Dalsza część strony, Ala: źle");
    EXPECT_EQ(ToPageCharset(notice, pcIso88592),
              platform::ToIso88592("Dalsza część strony, Ala: źle"));
    EXPECT_EQ(ToPageCharset(notice, pcWindows1250), notice);
    EXPECT_EQ(ToPageCharset(notice, pcUnknown), notice);
}

} // namespace
} // namespace netfilter
