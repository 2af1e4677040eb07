// Wall time of sequential curl fetches of a small allowed page from a local
// server, with and without the preload provider, in one installation with
// the real agent running. Each fetch is a whole curl process: with the
// preload that includes loading the filter, its word lists and its agent
// requests. A third kind preloads the provider alone (no filter library
// beside it): the provider's own share.

#include "tests/e2e/ProtectedInstallation.h"
#include "tests/netlayer/support/FilterInstallation.h"
#include "tests/netlayer/support/LoopbackServer.h"
#include "tests/netlayer/support/RunProgram.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

const std::string kPage = "<html><head><title>Przyroda</title></head>\n"
                          "<body><p>Mrówki budują mrowiska z igliwia.</p></body></html>\n";

struct Setup {
    e2e::ProtectedInstallation installation;
    netlayer_test::LoopbackServer server{netlayer_test::LoopbackServer::Routes{
        {"/przyroda.html", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(kPage.size()) + "\r\nConnection: close\r\n\r\n" +
                               kPage}}};
    std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/przyroda.html";
    std::string providerAlone = netlayer_test::ProviderWithoutFilter(installation.Root());
};

std::unique_ptr<Setup> shared;

Setup& Shared() {
    if (!shared)
        shared = std::make_unique<Setup>();
    return *shared;
}

enum class Preload { None, ProviderAlone, ProviderAndFilter };

// One fetch; false when curl failed or brought something else.
bool Fetch(const Setup& setup, Preload preload) {
    std::vector<std::pair<std::string, std::string>> environment{{"http_proxy", ""},
                                                                 {"no_proxy", "*"}};
    if (preload == Preload::ProviderAlone)
        environment.emplace_back("LD_PRELOAD", setup.providerAlone);
    if (preload == Preload::ProviderAndFilter)
        environment.emplace_back("LD_PRELOAD", setup.installation.InstallDir() + "libvnetlay.so");
    auto run = netlayer_test::RunProgram(
        "/usr/bin/curl", {"-s", "-S", "-H", "Host: www.szkola-przyklad.pl", setup.url},
        environment);
    return run.exitCode == 0 && run.output == kPage;
}

// The three kinds of fetch take turns within each iteration, so a change of
// the machine's load falls on all of them alike. The iteration time is the
// filtered fetch; the counters give the mean of each kind in ms and the ratio
// of filtered to plain.
void BM_CurlFetches(benchmark::State& state) {
    Setup& setup = Shared();
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::milli> total[3] = {};
    for (auto _ : state) {
        for (Preload preload :
             {Preload::None, Preload::ProviderAlone, Preload::ProviderAndFilter}) {
            auto start = Clock::now();
            if (!Fetch(setup, preload)) {
                state.SkipWithError("a fetch failed");
                return;
            }
            auto took = Clock::now() - start;
            total[static_cast<int>(preload)] += took;
            if (preload == Preload::ProviderAndFilter)
                state.SetIterationTime(std::chrono::duration<double>(took).count());
        }
    }
    double n = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = total[0].count() / n;
    state.counters["provider_ms"] = total[1].count() / n;
    state.counters["filtered_ms"] = total[2].count() / n;
    state.counters["filtered_vs_plain"] = total[2] / total[0];
}

BENCHMARK(BM_CurlFetches)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// The installation (and its agent) goes away before the program ends.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
