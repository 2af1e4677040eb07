// A number the kernel freed while a close still runs may be another thread's
// new socket before the closing hook returns: what the hook forgets after
// the real close must leave that socket's state alone.

#include "tests/common/TestSandbox.h"
#include "tests/netlayer/support/FilterInstallation.h"
#include "tests/netlayer/support/Probe.h"

#include <gtest/gtest.h>

namespace {

using netlayer_test::ExpectWholeBlockPage;
using netlayer_test::FilterInstallation;
using netlayer_test::kGetRequest;
using netlayer_test::LoopbackServer;
using netlayer_test::ProgramRun;
using netlayer_test::RunProgram;
using netlayer_test::ServerResponse;

class CloseRace : public ::testing::TestWithParam<const char*> {
protected:
    FilterInstallation installation;
    LoopbackServer server{ServerResponse()};
};

// Nobody is logged in: the request sent while the close blocked is blocked.
// Were its state forgotten when the close returned, the connection would
// read the network: the server, which got no request, answers its page
// after its own wait, unfiltered.
TEST_P(CloseRace, ANewSocketUnderTheClosedNumberKeepsItsState) {
    ProgramRun run = RunProgram(testing_support::BuiltBinary("netlayer-close-race-probe"),
                                {std::to_string(server.Port()), kGetRequest, GetParam()},
                                {{"LD_PRELOAD", installation.Provider()}});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ExpectWholeBlockPage(run.output);
}

INSTANTIATE_TEST_SUITE_P(Closes, CloseRace, ::testing::Values("close", "close_range", "fclose"));

} // namespace
