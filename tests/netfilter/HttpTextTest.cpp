/*
 * Unit tests for the HTTP text helpers: request-line tokens, response lines, where a span of lines
 * ends or a line starts, request-target parts and URL decoding. The two span tests build their
 * expected values from the stops ReadResponseLine itself leaves, so ResponseLinesEnd and
 * ResponseLineStart must agree with it for every start and byte.
 */
#include "netfilter/http/HttpText.h"

#include <gtest/gtest.h>

namespace netfilter {
namespace {

// Leading line ends are skipped and a double blank yields no empty token. Only the first two words
// land in the tokens, and pos is left on the line's CR. The third call finds nothing but the final
// CRLF, so it returns false with the tokens cleared.
TEST(ReadRequestTokensTest, SplitsALineAtBlanksAndStopsOnItsEnd) {
    std::string data = "\r\nGET  /a.html HTTP/1.1\r\nHost: x\r\n";
    std::size_t pos = 0;
    RequestTokens tokens;
    ASSERT_TRUE(ReadRequestTokens(data, pos, tokens));
    EXPECT_EQ(tokens, (RequestTokens{"GET", "/a.html"}));
    EXPECT_EQ(data[pos], '\r');
    ASSERT_TRUE(ReadRequestTokens(data, pos, tokens));
    EXPECT_EQ(tokens, (RequestTokens{"Host:", "x"}));
    EXPECT_FALSE(ReadRequestTokens(data, pos, tokens));
    EXPECT_TRUE(tokens.empty());
}

// Without a line end the last word may be cut off, so it is left out and the call returns false;
// TokenAt gives an empty string for an index past the tokens.
TEST(ReadRequestTokensTest, DropsTheUnfinishedLastTokenOfATruncatedLine) {
    std::string data = "GET /very/long/pa";
    std::size_t pos = 0;
    RequestTokens tokens;
    EXPECT_FALSE(ReadRequestTokens(data, pos, tokens));
    EXPECT_EQ(tokens, (RequestTokens{"GET"}));
    EXPECT_EQ(TokenAt(tokens, 1), "");
}

// The blank line after "one" is passed over. pos stops on the LF that ends "two" (index 10), not
// after it. The unterminated rest comes back in line with a false result.
TEST(ReadResponseLineTest, TakesCompleteLinesAndReportsAnUnfinishedOne) {
    std::string data = "one\r\n\r\ntwo\nthr";
    std::size_t pos = 0;
    std::string_view line;
    ASSERT_TRUE(ReadResponseLine(data, line, pos));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(ReadResponseLine(data, line, pos));
    EXPECT_EQ(line, "two");
    EXPECT_EQ(pos, 10u);
    EXPECT_FALSE(ReadResponseLine(data, line, pos));
    EXPECT_EQ(line, "thr");
}

// The span of lines ends where ReadResponseLine leaves pos: at the first of
// its stops past byte pos + least, or at the data's end.
TEST(ResponseLinesEndTest, EndsAtTheFirstLineEndPastTheBytesAsked) {
    // Worked example: "one\r\n\r\ntwo\nthr" has stops 0, 3, 10 and 14, so from pos 0 with least 3
    // the end is 10, the first stop past byte 3.
    for (std::string data : {"one\r\n\r\ntwo\nthr", "\r\n\nab\r\rcd\n", "abc", "\n\n\n",
                             "a\nb\nc\n", "\rxy\r\n\r\nz"}) {
        std::vector<std::size_t> stops = {0};
        std::string_view line;
        for (std::size_t pos = 0; ReadResponseLine(data, line, pos);) {
            stops.push_back(pos);
        }
        stops.push_back(data.size());
        for (std::size_t pos : stops) {
            for (std::size_t least = 0; pos < data.size() && least <= data.size(); ++least) {
                std::size_t want = data.size();
                for (std::size_t stop : stops) {
                    if (stop > pos + least) {
                        want = std::min(want, stop);
                    }
                }
                EXPECT_EQ(ResponseLinesEnd(data, pos, least), want)
                    << "[" << data << "] from " << pos << " at least " << least;
            }
        }
    }
}

// The line that holds a byte starts where ReadResponseLine left pos after
// the line before it: at the last of its stops up to that byte.
TEST(ResponseLineStartTest, StartsAtTheEndOfTheLineBefore) {
    // Only bytes other than CR and LF are asked. In "one\r\n\r\ntwo\nthr", byte 8 ('w') from pos 0
    // gives 3, the stop after "one", not 7 where "two" begins.
    for (std::string data :
         {"one\r\n\r\ntwo\nthr", "\r\n\nab\r\rcd\n", "abc", "a\nb\nc\n", "\rxy\r\n\r\nz"}) {
        std::vector<std::size_t> stops = {0};
        std::string_view line;
        for (std::size_t pos = 0; ReadResponseLine(data, line, pos);) {
            stops.push_back(pos);
        }
        for (std::size_t pos : stops) {
            for (std::size_t at = pos; at < data.size(); ++at) {
                if (data[at] == '\r' || data[at] == '\n') {
                    continue;
                }
                std::size_t want = pos;
                for (std::size_t stop : stops) {
                    if (stop >= pos && stop <= at) {
                        want = std::max(want, stop);
                    }
                }
                EXPECT_EQ(ResponseLineStart(data, pos, at), want)
                    << "[" << data << "] from " << pos << " byte " << at;
            }
        }
    }
}

struct TargetCase {
    const char* target;
    RequestTarget parts;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.target;
}

class ParseRequestTargetTest : public testing::TestWithParam<TargetCase> {};

TEST_P(ParseRequestTargetTest, SplitsTheTarget) {
    RequestTarget got = ParseRequestTarget(GetParam().target);
    const RequestTarget& want = GetParam().parts;
    EXPECT_EQ(got.protocol, want.protocol);
    EXPECT_EQ(got.host, want.host);
    EXPECT_EQ(got.path, want.path);
    EXPECT_EQ(got.document, want.document);
    EXPECT_EQ(got.query, want.query);
}

// The path runs up to and including the last slash, and the query keeps its '?'. An absolute
// target keeps the host's case and port and gets path "/" when it has none. A bare name has an
// empty path.
INSTANTIATE_TEST_SUITE_P(
    Targets, ParseRequestTargetTest,
    testing::Values(TargetCase{"/a/b/c.html?q=1&r=/x", {"", "", "/a/b/", "c.html", "?q=1&r=/x"}},
                    TargetCase{"/", {"", "", "/", "", ""}},
                    TargetCase{"index.php", {"", "", "", "index.php", ""}},
                    TargetCase{"http://WWW.Site.pl:8080/x/y.exe",
                               {"http", "WWW.Site.pl:8080", "/x/", "y.exe", ""}},
                    TargetCase{"http://site.pl", {"http", "site.pl", "/", "", ""}},
                    TargetCase{"http://site.pl?x", {"http", "site.pl", "/", "", "?x"}}));

// Hex pairs are decoded in either case, and bytes above 0x7F come out raw. A '%' not followed by
// two hex digits, as in "%zz" or a trailing "%4", is kept as it stands.
TEST(UrlDecodeTest, DecodesPlusAndPercentPairsOnly) {
    EXPECT_EQ(UrlDecode("a+b%20c%2B%zz%4"), "a b c+%zz%4");
    EXPECT_EQ(UrlDecode("%C5%BC%b3"), "\xC5\xBC\xB3");
}

} // namespace
} // namespace netfilter
