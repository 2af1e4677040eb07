// Downloads of a 50 MB update file from the local update server on loopback:
// through the update component (its curl transfer driven from the Qt event
// loop, written to disk) against `curl -o` of the same file.
#include "foundation/update/QMHttpUpdate.h"
#include "tests/common/SigningKey.h"
#include "tests/common/TestSandbox.h"
#include "tests/netlayer/support/RunProgram.h"
#include "tests/updater/LocalUpdateServer.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kFileSize = 50ll << 20;

struct Fixture {
    Fixture() {
        std::string content(kFileSize, '\0');
        std::mt19937_64 random(42);
        for (std::size_t i = 0; i + 8 <= content.size(); i += 8) {
            std::uint64_t value = random();
            std::memcpy(content.data() + i, &value, 8);
        }
        server.AddFile("cgi-bin/big.bin", content, &key);
        server.Script("file big.bin\r\n");
        fs::create_directories(updates);
    }
    testing_support::TestSandbox sandbox;
    testing_support::SigningKey key;
    updater_test::LocalUpdateServer server{sandbox.Root() + "/server"};
    std::string updates = sandbox.Root() + "/Updates/";
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// The file's download inside the run (OnGetStreamBegin to OnGetStreamEnd);
// the whole run (POST, download, signature check) is counted apart.
void BM_ComponentDownload(benchmark::State& state) {
    Fixture& fixture = Shared();
    foundation::TQMHttpUpdate http;
    http.SetFilesToRecvDir(fixture.updates);
    http.PublicKeyHex = fixture.key.PublicHex();
    http.URLToUpdate = fixture.server.Url("/cgi-bin/vigilor-upg.pl");
    Clock::time_point begin;
    double downloadSeconds = 0, runSeconds = 0;
    http.OnGetStreamBegin = [&](foundation::TQMHttpUpdate*) { begin = Clock::now(); };
    http.OnGetStreamEnd = [&](foundation::TQMHttpUpdate*) {
        downloadSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
    };
    double totalRun = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!http.Update())
            throw std::runtime_error("update failed: " + http.ErrorMsg);
        runSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        totalRun += runSeconds;
        state.SetIterationTime(downloadSeconds);
        fs::remove(fixture.updates + "big.bin");
        fs::remove(fixture.updates + "big.bin.sig");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["whole_run_ms"] = 1000 * totalRun / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ComponentDownload)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_CurlDownload(benchmark::State& state) {
    Fixture& fixture = Shared();
    const std::string target = fixture.updates + "curl.bin";
    for (auto _ : state) {
        auto run = netlayer_test::RunProgram(
            "/usr/bin/curl", {"-s", "-S", "-o", target, fixture.server.Url("/cgi-bin/big.bin")});
        if (run.exitCode != 0)
            throw std::runtime_error("curl: " + run.errors);
        fs::remove(target);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_CurlDownload)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
