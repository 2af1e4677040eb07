#include "tests/common/TestSandbox.h"
#include "tests/netlayer/support/FilterInstallation.h"
#include "tests/netlayer/support/Probe.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using netlayer_test::ExpectWholeBlockPage;
using netlayer_test::FilterInstallation;
using netlayer_test::kGetRequest;
using netlayer_test::kHeadRequest;
using netlayer_test::kReceiveCases;
using netlayer_test::LoopbackServer;
using netlayer_test::ProbeArgs;
using netlayer_test::ProgramRun;
using netlayer_test::ReceiveCase;
using netlayer_test::RunProbe;
using netlayer_test::ServerResponse;

class WithFilter : public ::testing::TestWithParam<ReceiveCase> {
protected:
    FilterInstallation installation;
    LoopbackServer server{ServerResponse()};
};

// Nobody is logged in (there is no agent): every page request is blocked,
// never reaches the server, and the page must reach the program whole,
// followed by the end of data, however it receives and waits.
TEST_P(WithFilter, BlockedRequestGetsTheWholePageThenEndOfData) {
    ProgramRun run = RunProbe(installation.Provider(), ProbeArgs(server, GetParam(), kGetRequest));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    ExpectWholeBlockPage(run.output);
    auto requests = server.WaitForRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "") << "nothing of a blocked request goes out";
}

TEST_P(WithFilter, RequestTheFilterLetsThroughIsReceivedUnchanged) {
    ProgramRun run = RunProbe(installation.Provider(), ProbeArgs(server, GetParam(), kHeadRequest));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, ServerResponse());
}

INSTANTIATE_TEST_SUITE_P(ReceiveCalls, WithFilter, ::testing::ValuesIn(kReceiveCases));

class PeekFirst : public ::testing::TestWithParam<const char*> {
protected:
    FilterInstallation installation;
    LoopbackServer server{ServerResponse()};
};

// wget and browsers peek at the head before reading it: a peek must leave
// the bytes (injected or received) for the read that follows.
TEST_P(PeekFirst, PeekedBytesAreReadAgain) {
    ProgramRun run =
        RunProbe(installation.Provider(), {std::to_string(server.Port()), "send", "recv", "1000",
                                           GetParam(), "--peek", "64"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    auto separator = run.output.find("\n--\n");
    ASSERT_EQ(separator, 64u);
    std::string peeked = run.output.substr(0, 64);
    std::string answer = run.output.substr(separator + 4);
    EXPECT_EQ(answer.substr(0, 64), peeked);
    if (GetParam() == kGetRequest)
        ExpectWholeBlockPage(answer);
    else
        EXPECT_EQ(answer, ServerResponse());
}

INSTANTIATE_TEST_SUITE_P(Requests, PeekFirst,
                         ::testing::Values(kGetRequest.c_str(), kHeadRequest.c_str()));

TEST(Netlayer, ManyThreadsEachGetTheirWholePage) {
    FilterInstallation installation;
    LoopbackServer server(ServerResponse());
    constexpr int kThreads = 8;
    ProgramRun run =
        RunProbe(installation.Provider(), {std::to_string(server.Port()), "send", "read", "700",
                                           kGetRequest, "--threads", std::to_string(kThreads)});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.output.size() % kThreads, 0u);
    std::size_t each = run.output.size() / kThreads;
    std::string first = run.output.substr(0, each);
    ExpectWholeBlockPage(first);
    for (int i = 1; i < kThreads; ++i)
        EXPECT_EQ(run.output.substr(i * each, each), first) << "thread " << i;
}

// The context belongs to the socket, not to the number: a duplicate that
// receives gets the page the request on the original earned.
TEST(Netlayer, DuplicateDescriptorSharesTheSocketsFilterState) {
    FilterInstallation installation;
    LoopbackServer server(ServerResponse());
    ProgramRun run = RunProbe(installation.Provider(), {std::to_string(server.Port()), "send",
                                                        "read", "4096", kGetRequest, "--dup", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    ExpectWholeBlockPage(run.output);
}

// A socket pair is known as no TCP socket when it is made; the connection
// that gets its number after its close is filtered all the same.
TEST(Netlayer, ConnectionOnASocketPairsNumberIsFiltered) {
    FilterInstallation installation;
    LoopbackServer server(ServerResponse());
    ProgramRun run =
        RunProbe(installation.Provider(), {std::to_string(server.Port()), "send", "recv", "4096",
                                           kGetRequest, "--after-pair", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    ExpectWholeBlockPage(run.output);
}

TEST(Netlayer, UnixSocketsPassUntouched) {
    FilterInstallation installation;
    ProgramRun run = RunProbe(installation.Provider(), {"unix", kGetRequest});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, kGetRequest);
}

// A socket's number taken by a file: reads of that file must not go through
// the old socket's filter state, which would report the end of data at once.
// The provider keeps each number's kind until a hook sees it closed or
// replaced, inside the C library (fclose, freopen) too, and in a forked child.
class ReusedNumber : public ::testing::TestWithParam<const char*> {};

TEST_P(ReusedNumber, IsAFileAgain) {
    FilterInstallation installation;
    LoopbackServer server(ServerResponse());
    std::string file = installation.Sandbox().Root() + "/plain.txt";
    std::ofstream(file) << "just a file\n";
    ProgramRun run = RunProbe(installation.Provider(), {"reuse", std::to_string(server.Port()),
                                                        kGetRequest, file, GetParam()});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "just a file\n");
}

INSTANTIATE_TEST_SUITE_P(Ways, ReusedNumber,
                         ::testing::Values("fclose", "close", "dup2", "freopen", "fork"));

} // namespace
