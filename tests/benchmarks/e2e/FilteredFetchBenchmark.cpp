// Wall time of sequential curl fetches of a small allowed page from a local
// server, with and without the preload provider, in one installation with
// the real agent running. Each fetch is a whole curl process: with the
// preload that includes loading the filter, its word lists and its agent
// requests. A third run preloads the provider alone (no filter library
// beside it): the provider's own share.

#include "tests/e2e/ProtectedInstallation.h"
#include "tests/netlayer/support/FilterInstallation.h"
#include "tests/netlayer/support/LoopbackServer.h"
#include "tests/netlayer/support/RunProgram.h"

#include <benchmark/benchmark.h>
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

void Fetch(benchmark::State& state, Preload preload) {
    Setup& setup = Shared();
    std::vector<std::pair<std::string, std::string>> environment{{"http_proxy", ""},
                                                                 {"no_proxy", "*"}};
    if (preload == Preload::ProviderAlone)
        environment.emplace_back("LD_PRELOAD", setup.providerAlone);
    if (preload == Preload::ProviderAndFilter)
        environment.emplace_back("LD_PRELOAD", setup.installation.InstallDir() + "libvnetlay.so");
    for (auto _ : state) {
        auto run = netlayer_test::RunProgram(
            "/usr/bin/curl", {"-s", "-S", "-H", "Host: www.szkola-przyklad.pl", setup.url},
            environment);
        if (run.exitCode != 0 || run.output != kPage) {
            state.SkipWithError(("fetch failed: " + run.errors).c_str());
            break;
        }
    }
}

void BM_CurlFetch(benchmark::State& state) {
    Fetch(state, Preload::None);
}
void BM_CurlFetchProviderAlone(benchmark::State& state) {
    Fetch(state, Preload::ProviderAlone);
}
void BM_CurlFetchFiltered(benchmark::State& state) {
    Fetch(state, Preload::ProviderAndFilter);
}

BENCHMARK(BM_CurlFetch)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlFetchProviderAlone)
    ->Iterations(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlFetchFiltered)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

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
