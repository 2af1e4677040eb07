#include "tests/common/TestSandbox.h"
#include "tests/netlayer/support/FilterInstallation.h"
#include "tests/netlayer/support/Probe.h"

#include <gtest/gtest.h>

namespace {

using netlayer_test::kGetRequest;
using netlayer_test::kReceiveCases;
using netlayer_test::LoopbackServer;
using netlayer_test::ProbeArgs;
using netlayer_test::ProgramRun;
using netlayer_test::ProviderWithoutFilter;
using netlayer_test::ReceiveCase;
using netlayer_test::RunProbe;
using netlayer_test::RunProgram;
using netlayer_test::ServerResponse;

// Without libvnetf.so beside it the provider changes nothing at all.
class WithoutFilter : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(WithoutFilter, ProgramsSeeTheNetworkUnchanged) {
    testing_support::TestSandbox sandbox;
    LoopbackServer server(ServerResponse());
    ProgramRun run =
        RunProbe(ProviderWithoutFilter(sandbox.Root()), ProbeArgs(server, GetParam(), kGetRequest));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, ServerResponse());
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], kGetRequest);
}

INSTANTIATE_TEST_SUITE_P(ReceiveCalls, WithoutFilter, ::testing::ValuesIn(kReceiveCases));

// Until exec, the child of a program with threads may call only what is safe
// in a signal handler: the provider's fork handler and its close must neither
// allocate nor free, or the child of a program whose own allocator another
// thread held locked at the fork hangs for ever (a browser's crash reporter
// did, at every start of the browser).
class ForkedChild : public ::testing::TestWithParam<const char*> {};

TEST_P(ForkedChild, EndsWhileTheParentsAllocatorIsHeld) {
    testing_support::TestSandbox sandbox;
    std::string probe = testing_support::BuiltBinary("netlayer-fork-probe");
    ProgramRun alone = RunProgram(probe, {GetParam()});
    ASSERT_EQ(alone.exitCode, 0) << "the probe must work without the provider";

    ProgramRun run =
        RunProgram(probe, {GetParam()}, {{"LD_PRELOAD", ProviderWithoutFilter(sandbox.Root())}});
    EXPECT_EQ(run.exitCode, 0) << "1: the forked child hung; " << run.errors;
}

// Closing a number no table has met and a descriptor an epoll instance holds,
// and moving a descriptor (dup2).
INSTANTIATE_TEST_SUITE_P(Descriptors, ForkedChild, ::testing::Values("unused", "epoll", "dup2"));

} // namespace
