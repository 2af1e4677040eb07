/*
 * Pins down CanonicalHost with a table of ways to write one host and the single form each must
 * produce. Hosts come out in lower case, without leading or trailing dots, port or user part, with
 * blanks trimmed and IPv6 brackets kept. Inputs holding only a dot or a port give an empty string.
 */
#include "foundation/core/CanonicalHost.h"

#include <gtest/gtest.h>

namespace {

struct HostCase {
    const char* name;
    const char* written;
    const char* canonical;
};

// Prints only the case name. The generator below also uses that name for each instance, so names
// must be unique identifiers.
void PrintTo(const HostCase& c, std::ostream* os) {
    *os << c.name;
}

class CanonicalHostTest : public testing::TestWithParam<HostCase> {};

// Every way a request may write one host comes out as the same text.
TEST_P(CanonicalHostTest, EveryWritingOfAHostGivesOneForm) {
    EXPECT_EQ(foundation::CanonicalHost(GetParam().written), GetParam().canonical);
}

// PolishCapitals expects its escaped bytes to change as well as its ASCII part.
INSTANTIATE_TEST_SUITE_P(
    Writings, CanonicalHostTest,
    testing::Values(HostCase{"Plain", "example.pl", "example.pl"},
                    HostCase{"Capitals", "Example.PL", "example.pl"},
                    HostCase{"TrailingDot", "example.pl.", "example.pl"},
                    HostCase{"TwoTrailingDots", "example.pl..", "example.pl"},
                    HostCase{"LeadingDot", ".example.pl", "example.pl"},
                    HostCase{"Port", "example.pl:8080", "example.pl"},
                    HostCase{"CapitalsDotAndPort", "EXAMPLE.pl.:80", "example.pl"},
                    HostCase{"EmptyPort", "example.pl:", "example.pl"},
                    HostCase{"Blanks", " \texample.pl \t", "example.pl"},
                    HostCase{"UserAndPassword", "jan:haslo@Example.pl:21", "example.pl"},
                    HostCase{"Ipv6WithPort", "[::1]:443", "[::1]"},
                    HostCase{"Ipv6Capitals", "[FE80::1]", "[fe80::1]"},
                    HostCase{"Ipv4WithPort", "127.0.0.1:8080", "127.0.0.1"},
                    HostCase{"PolishCapitals",
                             "\xC5\x81\xC3\x93"
                             "DZ.pl",
                             "\xC5\x82\xC3\xB3"
                             "dz.pl"},
                    HostCase{"Empty", "", ""}, HostCase{"OnlyADot", ".", ""},
                    HostCase{"OnlyAPort", ":80", ""}),
    [](const testing::TestParamInfo<HostCase>& info) { return info.param.name; });

} // namespace
