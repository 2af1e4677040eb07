/*
 * Checks that SplitUrl breaks an address into protocol, host, path and document over a table of
 * addresses, and that SplitUrlNoProtocol gives the same host, path and document.
 */
#include "foundation/core/UrlSplit.h"

#include <gtest/gtest.h>

namespace foundation {
namespace {

struct UrlCase {
    const char* url;
    const char* protocol;
    const char* host;
    const char* path;
    const char* document;

    // Prints the address in quotes, so the empty-address case shows up in failures.
    friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }
};

class SplitUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(SplitUrlTest, SplitsIntoItsParts) {
    const UrlCase& c = GetParam();
    // Outputs start as "x", so every part, even an empty one, must be assigned by SplitUrl.
    std::string protocol = "x", host = "x", path = "x", document = "x";
    SplitUrl(c.url, protocol, host, path, document);
    EXPECT_EQ(protocol, c.protocol);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(document, c.document);
}

// The query and fragment are dropped, even when the query holds a slash, and a bare host gives
// path "/". The port, user and password, and IPv6 brackets are stripped from the host. Without
// "://" the protocol and host stay empty and everything up to the last slash is the path; with no
// slash at all the whole text is the document.
INSTANTIATE_TEST_SUITE_P(
    Addresses, SplitUrlTest,
    testing::Values(UrlCase{"http://www.a.pl/x/y/z.html?q=1#top", "http", "www.a.pl", "/x/y/",
                            "z.html"},
                    UrlCase{"http://www.a.pl", "http", "www.a.pl", "/", ""},
                    UrlCase{"http://www.a.pl/", "http", "www.a.pl", "/", ""},
                    UrlCase{"https://a.pl:8080/doc.php", "https", "a.pl", "/", "doc.php"},
                    UrlCase{"http://user:pw@a.pl/d/", "http", "a.pl", "/d/", ""},
                    UrlCase{"http://[::1]:80/i.htm", "http", "::1", "/", "i.htm"},
                    UrlCase{"http://a.pl/search?q=a/b", "http", "a.pl", "/", "search"},
                    UrlCase{"www.a.pl/x/y.html", "", "", "www.a.pl/x/", "y.html"},
                    UrlCase{"www.a.pl", "", "", "", "www.a.pl"}, UrlCase{"", "", "", "", ""}));

TEST(SplitUrlTest, WithoutProtocolGivesTheSameOtherParts) {
    std::string host, path, document;
    SplitUrlNoProtocol("http://b.com/p/q/r.gif", host, path, document);
    EXPECT_EQ(host, "b.com");
    EXPECT_EQ(path, "/p/q/");
    EXPECT_EQ(document, "r.gif");
}

} // namespace
} // namespace foundation
