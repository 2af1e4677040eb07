// Round trips of the agent channel (SendAgentCommand with command 0 to an
// agent in another process) beside a raw Unix-socket ping-pong with another
// process, measured in the same run.
#include "foundation/core/AgentChannel.h"
#include "foundation/core/InstallPath.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/process/Process.h"
#include "platform/registry/RegistryKey.h"
#include "tests/common/TestSandbox.h"

#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMessageSize = 16;

// The sandbox's install folder is written to the registry, and two test variables are cleared
// before the agent starts, so the started agent does not inherit them. The shared block is opened
// first. One handshake must succeed before timing begins.
void AgentChannelRoundTrip(benchmark::State& state) {
    testing_support::TestSandbox sandbox;
    platform::RegistryKey::Open(platform::Hive::LocalMachine, foundation::kVigilorKey,
                                platform::Access::ReadWrite, true)
        .WriteString(foundation::kInstallPathValue, sandbox.InstallDir());
    ::unsetenv("VIGILOR_TEST_AGENT_LOG");
    ::unsetenv("VIGILOR_TEST_AGENT_MODE");
    foundation::OpenSharedBlock();
    platform::ipc::InstallInputIdleProbe();
    auto agent =
        platform::StartProgram(testing_support::BuiltBinary("foundation_test_agent"), {}, {}, true);
    if (!agent || !foundation::SendAgentCommand(foundation::acHandshake, 0)) {
        state.SkipWithError("the agent does not answer");
        return;
    }
    // Each iteration is one full handshake round trip with the agent process.
    for (auto _ : state)
        if (!foundation::SendAgentCommand(foundation::acHandshake, 0))
            state.SkipWithError("a request was not answered");
    state.SetItemsProcessed(state.iterations());
    ::kill(*agent, SIGTERM);
    platform::WaitForProgram(*agent, 5000);
    foundation::CloseSharedBlock();
}

// Sends back every full 16-byte message it reads. Any other read result, such as 0 once the other
// end closes, ends the loop and the process.
void EchoUntilClosed(int fd) {
    char buffer[kMessageSize];
    while (::read(fd, buffer, sizeof buffer) == static_cast<ssize_t>(sizeof buffer))
        if (::write(fd, buffer, sizeof buffer) != static_cast<ssize_t>(sizeof buffer))
            break;
    ::_exit(0);
}

void RawUnixSocketPingPong(benchmark::State& state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("socketpair failed");
    pid_t echo = ::fork();
    if (echo == 0) {
        ::close(fds[0]);
        EchoUntilClosed(fds[1]);
    }
    ::close(fds[1]);
    // Only the first byte is 7 and the rest are zero. The content does not matter, only the size.
    char buffer[kMessageSize] = {7};
    for (auto _ : state) {
        if (::write(fds[0], buffer, sizeof buffer) != static_cast<ssize_t>(sizeof buffer) ||
            ::read(fds[0], buffer, sizeof buffer) != static_cast<ssize_t>(sizeof buffer))
            state.SkipWithError("the echo process is gone");
    }
    state.SetItemsProcessed(state.iterations());
    ::close(fds[0]);
    ::waitpid(echo, nullptr, 0);
}

BENCHMARK(AgentChannelRoundTrip)->UseRealTime();
BENCHMARK(RawUnixSocketPingPong)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
