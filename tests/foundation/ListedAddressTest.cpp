/*
 * Table test for NormalizeAddress and HostSuffixes. The cases show that normalising lowercases
 * Polish letters too, drops the query, strips one leading www from Host only, splits Path and
 * Document at the last slash, and leaves a missing protocol empty. Shown keeps the www but loses
 * the query, and a bare host gains a slash.
 */
#include "foundation/core/ListedAddress.h"

#include <gtest/gtest.h>

namespace foundation {
namespace {

// expected lists Protocol, Host, Path, Document and Shown in that order; suffixes run longest
// first.
struct AddressCase {
    const char* name;
    const char* address;
    TListedAddress expected;
    std::vector<std::string> suffixes;
};

TEST(ListedAddress, NormalizesAsTheListsStoreAddresses) {
    const AddressCase cases[] = {
        {"capitals and www",
         "HTTP://WWW.Gry.PL/Sklep/Koszyk.HTML?Q=1",
         {"http", "gry.pl", "/sklep/", "koszyk.html", "http://www.gry.pl/sklep/koszyk.html"},
         {"gry.pl", "pl"}},
        {"no protocol is read as http",
         "www.a.b.pl/x/y.htm",
         {"", "a.b.pl", "/x/", "y.htm", "www.a.b.pl/x/y.htm"},
         {"a.b.pl", "b.pl", "pl"}},
        {"bare host",
         "Zakazane.TEST",
         {"", "zakazane.test", "/", "", "zakazane.test/"},
         {"zakazane.test", "test"}},
        {"polish capitals fold",
         "http://ŻÓŁW.pl/",
         {"http", "żółw.pl", "/", "", "http://żółw.pl/"},
         {"żółw.pl", "pl"}},
        {"www only once",
         "http://www.www.a.pl/",
         {"http", "www.a.pl", "/", "", "http://www.www.a.pl/"},
         {"a.pl", "pl"}},
        {"inner www stays in the host",
         "http://a.www.gry.pl/",
         {"http", "a.www.gry.pl", "/", "", "http://a.www.gry.pl/"},
         {"a.www.gry.pl", "gry.pl", "pl"}},
        {"runs of dots",
         "http://a..b.pl./",
         {"http", "a..b.pl.", "/", "", "http://a..b.pl./"},
         {"a.b.pl", "b.pl", "pl"}},
        {"no host", "http:///", {"http", "", "/", "", "http:///"}, {}},
        {"single label",
         "http://localhost/",
         {"http", "localhost", "/", "", "http://localhost/"},
         {"localhost"}},
    };
    for (const AddressCase& c : cases) {
        TListedAddress got = NormalizeAddress(c.address);
        EXPECT_EQ(got.Protocol, c.expected.Protocol) << c.name;
        EXPECT_EQ(got.Host, c.expected.Host) << c.name;
        EXPECT_EQ(got.Path, c.expected.Path) << c.name;
        EXPECT_EQ(got.Document, c.expected.Document) << c.name;
        EXPECT_EQ(got.Shown, c.expected.Shown) << c.name;
        EXPECT_EQ(HostSuffixes(got.Host), c.suffixes) << c.name;
    }
}

} // namespace
} // namespace foundation
