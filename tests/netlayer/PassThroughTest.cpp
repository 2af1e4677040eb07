#include "tests/common/TestSandbox.h"
#include "tests/netlayer/support/FilterInstallation.h"
#include "tests/netlayer/support/Probe.h"

#include <gtest/gtest.h>

namespace {

using namespace netlayer_test;

// Without libvnetf.so beside it the provider changes nothing at all.
class WithoutFilter : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(WithoutFilter, ProgramsSeeTheNetworkUnchanged) {
    testing_support::TestSandbox sandbox;
    LoopbackServer server(ServerResponse());
    ProgramRun run = RunProbe(netlayer_test::ProviderWithoutFilter(sandbox.Root()),
                              ProbeArgs(server, GetParam(), kGetRequest));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, ServerResponse());
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], kGetRequest);
}

INSTANTIATE_TEST_SUITE_P(ReceiveCalls, WithoutFilter, ::testing::ValuesIn(kReceiveCases));

} // namespace
