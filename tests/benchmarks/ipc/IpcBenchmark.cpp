// SendMessage round trips to a window of another process, beside a raw
// Unix-socket ping-pong of the same frame size measured in the same run.
#include "platform/ipc/WindowMessages.h"
#include "tests/common/TestSandbox.h"
#include "tests/platform/ipc/PeerProcess.h"
#include "tests/platform/ipc/PeerProtocol.h"

#include <benchmark/benchmark.h>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ipc = platform::ipc;

namespace {

constexpr std::size_t kFrameSize = 24; // one request or reply of the channel

std::unique_ptr<ipc_test::ServingPeer> peer;

bool ReadFull(int fd, char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::read(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void RawUnixSocketPingPong(benchmark::State& state) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    pid_t echo = ::fork();
    if (echo == 0) {
        ::close(pair[0]);
        char frame[kFrameSize];
        while (ReadFull(pair[1], frame, sizeof frame) &&
               ::write(pair[1], frame, sizeof frame) == static_cast<ssize_t>(sizeof frame)) {
        }
        ::_exit(0);
    }
    ::close(pair[1]);
    char frame[kFrameSize] = {1};
    for (auto _ : state) {
        if (::write(pair[0], frame, sizeof frame) != static_cast<ssize_t>(sizeof frame) ||
            !ReadFull(pair[0], frame, sizeof frame)) {
            state.SkipWithError("echo failed");
            break;
        }
    }
    ::close(pair[0]);
    ::waitpid(echo, nullptr, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RawUnixSocketPingPong)->UseRealTime();

void SendMessageToAnotherProcess(benchmark::State& state) {
    for (auto _ : state)
        if (ipc::SendMessage(peer->window, ipc_test::kEcho, 7, 7420) != 7427) {
            state.SkipWithError("no answer");
            break;
        }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SendMessageToAnotherProcess)->UseRealTime();

// The sender owns windows itself (the updater, the agent): while it waits it
// also watches its own incoming messages.
void SendMessageFromAWindowThread(benchmark::State& state) {
    ipc::HWND own =
        ipc::CreateWindow("TBench", "Bench", 0,
                          [](ipc::HWND, std::uint32_t, std::uint32_t, std::int32_t) { return 0; });
    for (auto _ : state)
        if (ipc::SendMessage(peer->window, ipc_test::kEcho, 7, 7420) != 7427) {
            state.SkipWithError("no answer");
            break;
        }
    ipc::DestroyWindow(own);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SendMessageFromAWindowThread)->UseRealTime();

// What a client pays to check that the agent's window is still there.
void GetWindowTextOfAnotherProcess(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ipc::GetWindowText(peer->window));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GetWindowTextOfAnotherProcess)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    testing_support::TestSandbox sandbox;
    peer = std::make_unique<ipc_test::ServingPeer>("TfrmMain", "VigilorTray");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    peer.reset();
    return 0;
}
