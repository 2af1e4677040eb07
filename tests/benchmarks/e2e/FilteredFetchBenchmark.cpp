// Wall time of curl fetches from a local server, with and without the preload
// provider, in one installation with the real agent running. Each fetch is a
// whole curl process: with the preload that includes loading the filter, its
// word lists and its agent requests.
//
// BM_CurlFetches: a small page, the shipped database; plain, the provider
// alone (no filter library beside it: the provider's own share) and filtered.
// BM_FetchRatio/<words>/<bytes>/<fetches>: medians of interleaved plain and
// filtered runs of curl fetching a scanned page that many times in one
// process (one connection kept alive, as a browser does), per fetch (wall
// time and curl's CPU time), with that many listed words and a visit log of
// 500,000 rows; with VIGILOR_BENCH_COMPARE
// naming a folder that holds another build of both libraries, fetches
// through that build take turns with them too. BM_Throughput/<words>/<clients>: fetches per second
// of that many parallel clients, plain and filtered in turn, same installation.

#include "foundation/core/DateTime.h"
#include "platform/codepage/Codepage.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/netlayer/support/BackgroundProgram.h"
#include "tests/netlayer/support/FilterInstallation.h"
#include "tests/netlayer/support/LoopbackServer.h"
#include "tests/netlayer/support/RunProgram.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

const std::string kHost = "www.szkola-przyklad.pl";
const std::string kPage = "<html><head><title>Przyroda</title></head>\n"
                          "<body><p>Mrówki budują mrowiska z igliwia.</p></body></html>\n";

constexpr int kVisitLogRows = 500000;
constexpr int kRounds = 31;
constexpr int kFetchesOfALongRunningProgram = 100;
constexpr auto kThroughputPhase = std::chrono::seconds(6);
constexpr int kThroughputPhases = 2;

enum class Preload { None, ProviderAlone, ProviderAndFilter };

// One curl fetching url `times` times; false when curl failed or brought
// something else. cpuMs gets curl's own CPU time.
bool Fetch(const std::string& url, const std::string& expected, const std::string& preload,
           double* cpuMs = nullptr, int times = 1) {
    std::vector<std::pair<std::string, std::string>> environment{{"http_proxy", ""},
                                                                 {"no_proxy", "*"}};
    if (!preload.empty())
        environment.emplace_back("LD_PRELOAD", preload);
    std::vector<std::string> args{"-s", "-S", "-H", "Host: " + kHost};
    args.insert(args.end(), static_cast<std::size_t>(times), url);
    auto run = netlayer_test::RunProgram("/usr/bin/curl", args, environment);
    if (cpuMs)
        *cpuMs = run.cpuMilliseconds;
    std::string all;
    for (int i = 0; i < times; ++i)
        all += expected;
    return run.exitCode == 0 && run.output == all;
}

// The shipped database and a small page from the test server.
struct ShippedSetup {
    e2e::ProtectedInstallation installation;
    netlayer_test::LoopbackServer server{netlayer_test::LoopbackServer::Routes{
        {"/przyroda.html", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(kPage.size()) + "\r\nConnection: close\r\n\r\n" +
                               kPage}}};
    std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/przyroda.html";
    std::string providerAlone = netlayer_test::ProviderWithoutFilter(installation.Root());
    std::string provider = installation.InstallDir() + "libvnetlay.so";
};

// Listed words are four syllables, the digits of their number in base 24;
// none holds a 'q', so page words that end in one are never whole listed
// words, while listed words sit inside them.
const std::vector<std::string> kSyllables = {"ka",  "ko", "ma",  "mi",  "no", "po", "pra", "prze",
                                             "sta", "sz", "to",  "wie", "za", "rz", "ła",  "że",
                                             "ą",   "ę",  "ści", "źd",  "ów", "ny", "dz",  "cz"};

std::string GeneratedWord(int number) {
    std::string word;
    for (int i = 0; i < 4; ++i, number /= static_cast<int>(kSyllables.size()))
        word += kSyllables[static_cast<std::size_t>(number) % kSyllables.size()];
    return word;
}

// A page of paragraphs (Windows-1250) in which every word either holds a
// listed word or is made of the same syllables, so the scan meets partial
// matches all the time and no whole listed word.
std::string ScannedPage(std::size_t bytes, int listedWords) {
    std::mt19937 random(2026);
    std::string page = "<html><head><meta charset=\"windows-1250\"><title>Tekst</title></head>\n";
    while (page.size() < bytes) {
        std::string line = "<p>";
        for (int w = 0; w < 12; ++w) {
            line += random() % 2 ? GeneratedWord(static_cast<int>(random() % listedWords)) + "qa"
                                 : kSyllables[random() % kSyllables.size()] + "q" +
                                       kSyllables[random() % kSyllables.size()] + "q";
            line += w % 5 == 4 ? ", " : " ";
        }
        page += platform::ToCp1250(line) + "</p>\n";
    }
    page.resize(bytes);
    return page;
}

std::string PagePath(std::size_t bytes) {
    return "/strona" + std::to_string(bytes) + ".html";
}

// Python's file server, keeping connections alive (HTTP/1.1) as a browser's
// server does; without Nagle's delay, which on a kept-alive connection holds
// the body after its header until the client's delayed acknowledgement.
constexpr const char* kWebServer =
    "import functools, http.server, sys\n"
    "Handler = http.server.SimpleHTTPRequestHandler\n"
    "Handler.protocol_version = \"HTTP/1.1\"\n"
    "Handler.disable_nagle_algorithm = True\n"
    "server = http.server.ThreadingHTTPServer(\n"
    "    (\"127.0.0.1\", 0), functools.partial(Handler, directory=sys.argv[1]))\n"
    "print(\"Serving HTTP on 127.0.0.1 port\", server.server_address[1])\n"
    "server.serve_forever()\n";

// An installation whose word table holds `words` words and whose visit log
// holds 500,000 rows before the agent starts, and a threaded web server.
struct LoadedSetup {
    explicit LoadedSetup(int words) : listedWords(words) {
        FillDatabase();
        installation.StartAgent();
        for (std::size_t bytes : {std::size_t{2048}, std::size_t{1} << 20}) {
            pages[bytes] = ScannedPage(bytes, words);
            std::ofstream(webRoot + PagePath(bytes), std::ios::binary) << pages[bytes];
        }
        server = std::make_unique<netlayer_test::BackgroundProgram>(
            "/bin/sh",
            std::vector<std::string>{"-c", std::string("exec python3 -u -c '") + kWebServer + "' " +
                                               webRoot + " 2>/dev/null"});
        if (!server->WaitForLine("Serving HTTP"))
            throw std::runtime_error("the web server did not start");
        const std::string& said = server->Output();
        auto port = said.find(" port ");
        baseUrl = "http://127.0.0.1:" + std::to_string(std::stoi(said.substr(port + 6)));
    }

    void FillDatabase() {
        auto database = installation.OpenDatabase();
        database->StartTransaction();
        int listed = database->TableRecordCount("word");
        for (int n = 0; listed < listedWords; ++n) {
            listed += database->ExecSQL(
                "INSERT OR IGNORE INTO word (word, category, flag) VALUES (?, ?, '')",
                {GeneratedWord(n), std::string(1, "PSVD"[n % 4])});
        }
        // Older visits of the child, a day's worth every 2,000 rows, a tenth blocked.
        int today = static_cast<int>(std::floor(foundation::Now()));
        database->ExecSQL(
            "INSERT INTO sitelog (user_id, date, time, site, category, checked, forbiden) "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "SELECT ?, ? - i / 2000, ? - i / 2000 + 0.5, 'http://www.strona' || i || '.pl/', "
            "CASE WHEN i % 10 = 0 THEN 'P' ELSE '' END, 0, i % 10 = 0 FROM n",
            {kVisitLogRows, installation.ChildId(), today, static_cast<double>(today)});
        database->Commit(true);
    }

    std::string Url(std::size_t bytes) const { return baseUrl + PagePath(bytes); }

    int listedWords;
    e2e::ProtectedInstallation installation{{.startAgent = false}};
    std::string webRoot = installation.Root() + "/";
    std::string provider = installation.InstallDir() + "libvnetlay.so";
    std::map<std::size_t, std::string> pages;
    std::unique_ptr<netlayer_test::BackgroundProgram> server;
    std::string baseUrl;
};

// One installation at a time: each sets up a sandbox of its own for the
// whole process.
std::unique_ptr<ShippedSetup> shipped;
std::unique_ptr<LoadedSetup> loaded;

ShippedSetup& Shipped() {
    loaded.reset();
    if (!shipped)
        shipped = std::make_unique<ShippedSetup>();
    return *shipped;
}

LoadedSetup& Loaded(int words) {
    shipped.reset();
    if (!loaded || loaded->listedWords != words) {
        loaded.reset();
        loaded = std::make_unique<LoadedSetup>(words);
    }
    return *loaded;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// The three kinds of fetch take turns within each iteration, so a change of
// the machine's load falls on all of them alike. The iteration time is the
// filtered fetch; the counters give the mean of each kind in ms and the ratio
// of filtered to plain.
void BM_CurlFetches(benchmark::State& state) {
    ShippedSetup& setup = Shipped();
    Milliseconds total[3] = {};
    for (auto _ : state) {
        for (Preload preload :
             {Preload::None, Preload::ProviderAlone, Preload::ProviderAndFilter}) {
            std::string library = preload == Preload::None            ? ""
                                  : preload == Preload::ProviderAlone ? setup.providerAlone
                                                                      : setup.provider;
            auto start = Clock::now();
            if (!Fetch(setup.url, kPage, library)) {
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

// Another build of provider and filter to set against this one in the same
// run: a folder holding both libraries, named by VIGILOR_BENCH_COMPARE.
std::string ComparedProvider() {
    const char* folder = std::getenv("VIGILOR_BENCH_COMPARE");
    return folder && *folder ? std::string(folder) + "/libvnetlay.so" : std::string();
}

// Plain and filtered fetches take turns (which goes first changes from round
// to round), and fetches through the compared build when there is one; the
// counters are the medians of wall time and of curl's CPU time in ms per
// fetch, and the ratio of the wall times.
void BM_FetchRatio(benchmark::State& state) {
    LoadedSetup& setup = Loaded(static_cast<int>(state.range(0)));
    auto bytes = static_cast<std::size_t>(state.range(1));
    auto fetches = static_cast<int>(state.range(2));
    const std::string url = setup.Url(bytes);
    std::vector<std::string> preloads{"", setup.provider};
    if (std::string compared = ComparedProvider(); !compared.empty())
        preloads.push_back(compared);
    const std::size_t kinds = preloads.size();
    std::vector<std::vector<double>> times(kinds), cpuTimes(kinds);
    std::size_t round = 0;
    for (auto _ : state) {
        for (std::size_t turn = 0; turn < kinds; ++turn) {
            std::size_t kind = (turn + round) % kinds;
            auto start = Clock::now();
            double cpuMs = 0;
            if (!Fetch(url, setup.pages[bytes], preloads[kind], &cpuMs, fetches)) {
                state.SkipWithError(kind > 0 ? "a filtered fetch failed or was blocked"
                                             : "a plain fetch failed");
                return;
            }
            Milliseconds took = (Clock::now() - start) / fetches;
            times[kind].push_back(took.count());
            cpuTimes[kind].push_back(cpuMs / fetches);
            if (kind == 1)
                state.SetIterationTime(took.count() / 1000);
        }
        ++round;
    }
    const char* names[] = {"plain", "filtered", "compared"};
    for (std::size_t kind = 0; kind < kinds; ++kind) {
        state.counters[std::string(names[kind]) + "_median_ms"] = Median(times[kind]);
        // curl's own CPU time moves less with the machine's load than wall time.
        state.counters[std::string(names[kind]) + "_cpu_ms"] = Median(cpuTimes[kind]);
        if (kind > 0)
            state.counters[std::string(names[kind]) + "_vs_plain"] =
                Median(times[kind]) / Median(times[0]);
    }
}

// Fetches done by `clients` threads, each fetching in a loop for one phase.
// Returns fetches per second; 0 when a fetch failed.
double Throughput(const std::string& url, const std::string& expected, const std::string& preload,
                  int clients) {
    std::atomic<int> done{0};
    std::atomic<bool> failed{false};
    auto start = Clock::now();
    auto until = start + kThroughputPhase;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            while (Clock::now() < until && !failed) {
                if (Fetch(url, expected, preload))
                    ++done;
                else
                    failed = true;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    if (failed)
        return 0;
    return done / std::chrono::duration<double>(Clock::now() - start).count();
}

// Plain and filtered phases alternate; the counters are fetches per second.
void BM_Throughput(benchmark::State& state) {
    LoadedSetup& setup = Loaded(static_cast<int>(state.range(0)));
    int clients = static_cast<int>(state.range(1));
    const std::size_t bytes = 2048;
    std::vector<double> rates[2];
    for (auto _ : state) {
        for (int phase = 0; phase < 2 * kThroughputPhases; ++phase) {
            bool filtered = phase % 2 == 1;
            double rate = Throughput(setup.Url(bytes), setup.pages[bytes],
                                     filtered ? setup.provider : "", clients);
            if (rate == 0) {
                state.SkipWithError("a fetch failed");
                return;
            }
            rates[filtered].push_back(rate);
        }
    }
    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v)
            sum += x;
        return sum / static_cast<double>(v.size());
    };
    state.counters["plain_per_s"] = mean(rates[0]);
    state.counters["filtered_per_s"] = mean(rates[1]);
    state.counters["filtered_vs_plain"] = mean(rates[1]) / mean(rates[0]);
}

// Registered by word count, so each installation is laid out once.
void RegisterBenchmarks() {
    benchmark::RegisterBenchmark("BM_CurlFetches", BM_CurlFetches)
        ->Iterations(1000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (int words : {1000, 20000, 100000}) {
        auto* ratio = benchmark::RegisterBenchmark("BM_FetchRatio", BM_FetchRatio)
                          ->Args({words, 2048, 1})
                          ->Args({words, 1 << 20, 1});
        if (words == 20000)
            ratio->Args({words, 2048, kFetchesOfALongRunningProgram});
        ratio->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
        if (words == 20000) {
            benchmark::RegisterBenchmark("BM_Throughput", BM_Throughput)
                ->Args({words, 1})
                ->Args({words, 8})
                ->Args({words, 32})
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    }
}

} // namespace

// The installations (and their agents) go away before the program ends.
int main(int argc, char** argv) {
    RegisterBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shipped.reset();
    loaded.reset();
    return 0;
}
