#include "foundation/core/CanonicalHost.h"

#include <gtest/gtest.h>

namespace {

struct HostCase {
    const char* written;
    const char* canonical;
};

class CanonicalHostTest : public testing::TestWithParam<HostCase> {};

// Every way a request may write one host comes out as the same text.
TEST_P(CanonicalHostTest, EveryWritingOfAHostGivesOneForm) {
    EXPECT_EQ(foundation::CanonicalHost(GetParam().written), GetParam().canonical);
}

INSTANTIATE_TEST_SUITE_P(
    Writings, CanonicalHostTest,
    testing::Values(HostCase{"example.pl", "example.pl"}, HostCase{"Example.PL", "example.pl"},
                    HostCase{"example.pl.", "example.pl"}, HostCase{"example.pl..", "example.pl"},
                    HostCase{".example.pl", "example.pl"},
                    HostCase{"example.pl:8080", "example.pl"},
                    HostCase{"EXAMPLE.pl.:80", "example.pl"}, HostCase{"example.pl:", "example.pl"},
                    HostCase{" \texample.pl \t", "example.pl"},
                    HostCase{"jan:haslo@Example.pl:21", "example.pl"},
                    HostCase{"[::1]:443", "[::1]"}, HostCase{"[FE80::1]", "[fe80::1]"},
                    HostCase{"127.0.0.1:8080", "127.0.0.1"},
                    HostCase{"\xC5\x81\xC3\x93"
                             "DZ.pl",
                             "\xC5\x82\xC3\xB3"
                             "dz.pl"},
                    HostCase{"", ""}, HostCase{".", ""}, HostCase{":80", ""}),
    [](const testing::TestParamInfo<HostCase>& info) {
        return "Case" + std::to_string(info.index);
    });

} // namespace
