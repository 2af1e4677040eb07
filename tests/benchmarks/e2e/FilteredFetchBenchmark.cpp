// Wall time of curl fetches from a local server, with and without the preload
// provider, in one installation with the real agent running. Each fetch is a
// whole curl process: with the preload that includes loading the filter, its
// word lists and its agent requests.
//
// BM_CurlFetches: a small page, the shipped database; plain, the provider
// alone (no filter library beside it: the provider's own share) and filtered.
// BM_FetchRatio/<words>/<bytes>/<fetches>: medians of interleaved runs of
// curl fetching a scanned page that many times in one process (one
// connection kept alive, as a browser does), per fetch (wall time and curl's
// CPU time), with that many listed words and a visit log of 500,000 rows:
// plain, through the filter and through privoxy (the Debian package with its
// shipped rules, an instance of its own on loopback); with
// VIGILOR_BENCH_COMPARE naming a folder that holds another build of both
// libraries, fetches through that build take turns with them too. Each way's
// run is also split into its first transfer, the later ones and the rest.
// BM_BrowserRatio/<words>/<resources>: headless Chromium, one browser per
// run, loading a page of that many resources (the page, style sheets,
// scripts, images) again and again; the median load of a warm browser,
// plain, filtered and through privoxy in turn.
// BM_Throughput/<words>/<clients>: fetches per second of that many parallel
// clients, plain and filtered in turn, same installation.

#include "foundation/core/DateTime.h"
#include "platform/codepage/Codepage.h"
#include "tests/common/ProcessCpu.h"
#include "tests/common/WaitUntil.h"
#include "tests/e2e/BrowserRuns.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/netlayer/support/BackgroundProgram.h"
#include "tests/netlayer/support/FilterInstallation.h"
#include "tests/netlayer/support/LoopbackServer.h"
#include "tests/netlayer/support/RunProgram.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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
constexpr int kPageResources = 50;
constexpr int kBrowserRounds = 7;
constexpr int kLoadsPerBrowser = 21; // the first, a cold browser's, is left out
constexpr auto kThroughputPhase = std::chrono::seconds(6);
constexpr int kThroughputPhases = 2;

enum class Preload { None, ProviderAlone, ProviderAndFilter };

// How a client reaches the server: straight, with a library preloaded, or
// through a proxy.
struct Way {
    std::string name;
    std::string preload;
    std::string proxy;
    // The process that works for the client besides the server: the agent
    // for the filter, privoxy itself; 0 when none.
    pid_t helper = 0;
};

// One curl fetching url `times` times; false when curl failed or brought
// something else. cpuMs gets curl's own CPU time; transferMs, when given,
// each transfer's own time as curl counts it (from its start to its last
// byte), so that what a program pays once (its start, the filter's start
// within the first transfer, its exit) is told apart from what each fetch
// pays.
bool Fetch(const std::string& url, const std::string& expected, const Way& way,
           double* cpuMs = nullptr, int times = 1, std::vector<double>* transferMs = nullptr) {
    std::vector<std::pair<std::string, std::string>> environment{
        {"http_proxy", ""}, {"no_proxy", way.proxy.empty() ? "*" : ""}};
    if (!way.preload.empty())
        environment.emplace_back("LD_PRELOAD", way.preload);
    std::vector<std::string> args{"-s", "-S", "-H", "Host: " + kHost};
    if (transferMs)
        args.insert(args.end(), {"-w", "%{stderr}%{time_total}\\n"});
    if (!way.proxy.empty())
        args.insert(args.end(), {"--proxy", way.proxy});
    args.insert(args.end(), static_cast<std::size_t>(times), url);
    auto run = netlayer_test::RunProgram("/usr/bin/curl", args, environment);
    if (cpuMs)
        *cpuMs = run.cpuMilliseconds;
    std::string all;
    for (int i = 0; i < times; ++i)
        all += expected;
    if (transferMs) {
        transferMs->clear();
        std::istringstream said(run.errors);
        for (double seconds; said >> seconds;)
            transferMs->push_back(seconds * 1000);
        if (transferMs->size() != static_cast<std::size_t>(times))
            return false;
    }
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
// Nothing may be kept by a browser's cache, so every load of a page fetches
// all of it; "/done?<report>" prints "DONE <report>", a page's way to tell
// the benchmark its figures.
constexpr const char* kWebServer =
    "import functools, http.server, sys\n"
    "class Handler(http.server.SimpleHTTPRequestHandler):\n"
    "    protocol_version = \"HTTP/1.1\"\n"
    "    disable_nagle_algorithm = True\n"
    "    def end_headers(self):\n"
    "        self.send_header(\"Cache-Control\", \"no-store\")\n"
    "        super().end_headers()\n"
    "    def log_message(self, *args):\n"
    "        pass\n"
    "    def do_GET(self):\n"
    "        if not self.path.startswith(\"/done?\"):\n"
    "            return super().do_GET()\n"
    "        print(\"DONE\", self.path[6:], flush=True)\n"
    "        self.send_response(204)\n"
    "        self.end_headers()\n"
    "server = http.server.ThreadingHTTPServer(\n"
    "    (\"127.0.0.1\", 0), functools.partial(Handler, directory=sys.argv[1]))\n"
    "print(\"Serving HTTP on 127.0.0.1 port\", server.server_address[1], flush=True)\n"
    "server.serve_forever()\n";

// A free port of loopback, as the kernel hands one out.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

bool Accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// privoxy as Debian ships it (its rules and filters from /etc/privoxy), an
// instance of its own on a loopback port with a private configuration and
// log folder: the filtering proxy the filter is set against. Connections
// are kept alive on both sides, as a browser's proxy keeps them.
class Privoxy {
public:
    explicit Privoxy(const std::string& folder) : port_(FreePort()) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/config") << "confdir /etc/privoxy\n"
                                          << "logdir " << folder << "\n"
                                          << "actionsfile match-all.action\n"
                                          << "actionsfile default.action\n"
                                          << "actionsfile user.action\n"
                                          << "filterfile default.filter\n"
                                          << "filterfile user.filter\n"
                                          << "listen-address 127.0.0.1:" << port_ << "\n"
                                          << "toggle 1\n"
                                          << "enable-remote-toggle 0\n"
                                          << "enable-edit-actions 0\n"
                                          << "keep-alive-timeout 5\n"
                                          << "default-server-timeout 5\n"
                                          << "connection-sharing 1\n"
                                          << "socket-timeout 300\n";
        program_ = std::make_unique<netlayer_test::BackgroundProgram>(
            "/bin/sh", std::vector<std::string>{"-c", "exec /usr/sbin/privoxy --no-daemon " +
                                                          folder + "/config 2>/dev/null"});
        if (!testing_support::WaitUntil([&] { return Accepts(port_); }))
            throw std::runtime_error("privoxy did not start (scripts/install-deps.sh)");
    }
    ~Privoxy() { ::kill(program_->Pid(), SIGTERM); }
    Privoxy(const Privoxy&) = delete;
    Privoxy& operator=(const Privoxy&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    pid_t Pid() const { return program_->Pid(); }

private:
    int port_;
    std::unique_ptr<netlayer_test::BackgroundProgram> program_;
};

// A page of `resources` requests: itself (a scanned page's text), style
// sheets, scripts and images, a quarter each of the first two; and the page
// that loads it in a frame again and again and reports each load's time.
const std::string kResourcePage = "/zasoby.html";
constexpr const char* kGif = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                             "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00"
                             "\x01\x00\x00\x02\x02"
                             "D\x01\x00;";
constexpr std::size_t kGifBytes = 43;

void WriteResourcePage(const std::string& webRoot, int resources, const std::string& text) {
    int sheets = (resources - 1) / 4, scripts = (resources - 1) / 4;
    int images = resources - 1 - sheets - scripts;
    std::string head, body;
    for (int n = 0; n < sheets; ++n) {
        std::string rules;
        while (rules.size() < 2048)
            rules += ".k" + std::to_string(n) + "-" + std::to_string(rules.size()) +
                     " { margin: 0 1px; color: #335; }\n";
        std::ofstream(webRoot + "/styl" + std::to_string(n) + ".css") << rules;
        head += "<link rel=\"stylesheet\" href=\"/styl" + std::to_string(n) + ".css\">\n";
    }
    for (int n = 0; n < scripts; ++n) {
        std::string code;
        while (code.size() < 2048)
            code += "var s" + std::to_string(n) + "_" + std::to_string(code.size()) +
                    " = [1, 2, 3].map(function (x) { return x * 2; });\n";
        std::ofstream(webRoot + "/skrypt" + std::to_string(n) + ".js") << code;
        head += "<script src=\"/skrypt" + std::to_string(n) + ".js\"></script>\n";
    }
    for (int n = 0; n < images; ++n) {
        std::ofstream(webRoot + "/obraz" + std::to_string(n) + ".gif", std::ios::binary)
            .write(kGif, kGifBytes);
        body += "<img src=\"/obraz" + std::to_string(n) + ".gif\" alt=\"\">\n";
    }
    std::string page = text;
    page.insert(page.find("</head>"), head);
    std::ofstream(webRoot + kResourcePage, std::ios::binary) << page << body << "</html>\n";
    std::ofstream(webRoot + "/wczytaj.html")
        << "<!DOCTYPE html><html><body><script>\n"
           "const report = location.search.slice(1), times = [];\n"
           "function load() {\n"
           "  if (times.length === "
        << kLoadsPerBrowser
        << ") { fetch(\"/done?\" + report + \",\" + times.join(\",\")); return; }\n"
           "  const frame = document.createElement(\"iframe\"), start = performance.now();\n"
           "  frame.onload = () => {\n"
           "    times.push((performance.now() - start).toFixed(3));\n"
           "    frame.remove();\n"
           "    setTimeout(load, 0);\n"
           "  };\n"
           "  frame.src = \""
        << kResourcePage
        << "\";\n"
           "  document.body.appendChild(frame);\n"
           "}\n"
           "load();\n"
           "</script></body></html>\n";
}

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
        WriteResourcePage(webRoot, kPageResources, pages[2048]);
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
    // Plain, filtered, through privoxy; then through the compared build when
    // there is one.
    std::vector<Way> Ways() const;
    int VisitRows() {
        return static_cast<int>(
            installation.Query("SELECT count(*) FROM sitelog").rows[0][0].Integer());
    }

    int listedWords;
    e2e::ProtectedInstallation installation{{.startAgent = false}};
    std::string webRoot = installation.Root() + "/";
    std::string provider = installation.InstallDir() + "libvnetlay.so";
    std::map<std::size_t, std::string> pages;
    std::unique_ptr<netlayer_test::BackgroundProgram> server;
    std::string baseUrl;
    Privoxy privoxy{installation.Root() + "/privoxy"};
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
            if (!Fetch(setup.url, kPage, Way{"", library, ""})) {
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

std::vector<Way> LoadedSetup::Ways() const {
    pid_t agent = installation.AgentPid();
    std::vector<Way> ways{{"plain", "", ""},
                          {"filtered", provider, "", agent},
                          {"privoxy", "", privoxy.Url(), privoxy.Pid()}};
    if (std::string compared = ComparedProvider(); !compared.empty())
        ways.push_back({"compared", compared, "", agent});
    return ways;
}

// Each way's median and its ratio to the plain way's.
void ReportMedians(benchmark::State& state, const std::vector<Way>& ways,
                   const std::vector<std::vector<double>>& times, const std::string& unit) {
    for (std::size_t kind = 0; kind < ways.size(); ++kind) {
        state.counters[ways[kind].name + unit] = Median(times[kind]);
        if (kind > 0)
            state.counters[ways[kind].name + "_vs_plain"] = Median(times[kind]) / Median(times[0]);
    }
}

// One curl's wall time split by curl's own count of each transfer: the
// first transfer (a filtered program's first request and page carry the
// filter's start), the later ones per fetch, and the rest of the run (the
// program's start before its first transfer, its work between transfers and
// its exit), in ms.
struct RunParts {
    std::vector<double> first, later, outside;

    void Add(double wholeMs, const std::vector<double>& transferMs) {
        const double all = std::accumulate(transferMs.begin(), transferMs.end(), 0.0);
        first.push_back(transferMs.front());
        if (transferMs.size() > 1)
            later.push_back((all - transferMs.front()) /
                            static_cast<double>(transferMs.size() - 1));
        outside.push_back(wholeMs - all);
    }
    void Report(benchmark::State& state, const std::string& way) const {
        state.counters[way + "_first_fetch_ms"] = Median(first);
        if (!later.empty())
            state.counters[way + "_later_fetch_ms"] = Median(later);
        state.counters[way + "_outside_fetches_ms"] = Median(outside);
    }
};

// The ways take turns (which goes first changes from round to round); the
// counters are the medians of wall time and of curl's CPU time in ms per
// fetch, the ratios of the wall times, and each way's run split into its
// parts (RunParts).
void BM_FetchRatio(benchmark::State& state) {
    LoadedSetup& setup = Loaded(static_cast<int>(state.range(0)));
    auto bytes = static_cast<std::size_t>(state.range(1));
    auto fetches = static_cast<int>(state.range(2));
    const std::string url = setup.Url(bytes);
    const std::vector<Way> ways = setup.Ways();
    const std::size_t kinds = ways.size();
    std::vector<std::vector<double>> times(kinds), cpuTimes(kinds);
    std::vector<RunParts> parts(kinds);
    std::vector<double> helperMs(kinds);
    std::vector<double> transferMs;
    std::size_t round = 0;
    for (auto _ : state) {
        for (std::size_t turn = 0; turn < kinds; ++turn) {
            std::size_t kind = (turn + round) % kinds;
            pid_t helper = ways[kind].helper;
            double helperBefore = helper ? testing_support::ProcessCpuMs(helper) : 0;
            auto start = Clock::now();
            double cpuMs = 0;
            if (!Fetch(url, setup.pages[bytes], ways[kind], &cpuMs, fetches, &transferMs)) {
                state.SkipWithError((ways[kind].name + " fetch failed or was blocked").c_str());
                return;
            }
            Milliseconds whole = Clock::now() - start;
            if (helper)
                helperMs[kind] += testing_support::ProcessCpuMs(helper) - helperBefore;
            times[kind].push_back(whole.count() / fetches);
            cpuTimes[kind].push_back(cpuMs / fetches);
            parts[kind].Add(whole.count(), transferMs);
            if (kind == 1)
                state.SetIterationTime(whole.count() / fetches / 1000);
        }
        ++round;
    }
    ReportMedians(state, ways, times, "_median_ms");
    // curl's own CPU time moves less with the machine's load than wall time.
    // The helper's CPU per fetch: the mean.
    for (std::size_t kind = 0; kind < kinds; ++kind) {
        state.counters[ways[kind].name + "_cpu_ms"] = Median(cpuTimes[kind]);
        if (ways[kind].helper)
            state.counters[ways[kind].name + "_helper_cpu_ms"] =
                helperMs[kind] / static_cast<double>(state.iterations() * fetches);
        parts[kind].Report(state, ways[kind].name);
    }
}

// One headless Chromium loading the resource page kLoadsPerBrowser times;
// the time of each load after the first in ms, empty when the browser failed.
std::vector<double> BrowserLoads(LoadedSetup& setup, const Way& way, int run) {
    std::string profile = setup.installation.Root() + "/chromium-" + way.name;
    std::filesystem::create_directories(profile + "/home");
    std::vector<std::string> args{"--headless",
                                  "--no-sandbox",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--user-data-dir=" + profile};
    if (way.proxy.empty())
        args.push_back("--no-proxy-server");
    else
        args.insert(args.end(), {"--proxy-server=" + way.proxy, "--proxy-bypass-list=<-loopback>"});
    std::string report = "run" + std::to_string(run);
    args.push_back(setup.baseUrl + "/wczytaj.html?" + report);
    std::vector<std::pair<std::string, std::string>> environment{{"HOME", profile + "/home"}};
    if (!way.preload.empty())
        environment.emplace_back("LD_PRELOAD", way.preload);
    {
        // Chromium's complaints about the missing desktop bus are no figures.
        args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" 2>/dev/null", e2e::ChromiumProgram()});
        netlayer_test::BackgroundProgram browser("/bin/sh", args, environment);
        bool reported = setup.server->WaitForLine("DONE " + report + ",", 120000);
        ::kill(browser.Pid(), SIGTERM);
        if (!reported)
            return {};
    }
    const std::string& said = setup.server->Output();
    std::istringstream line(said.substr(said.find("DONE " + report + ",") + report.size() + 6));
    std::vector<double> loads;
    std::string figure;
    while (loads.size() < kLoadsPerBrowser && std::getline(line, figure, ','))
        loads.push_back(std::stod(figure));
    loads.erase(loads.begin());
    return loads;
}

// Browsers of each way take turns; the counters are the medians of a warm
// browser's page loads in ms and their ratios to the plain way's.
void BM_BrowserRatio(benchmark::State& state) {
    if (!e2e::ChromiumProgram()) {
        state.SkipWithError("chromium is not installed (scripts/install-deps.sh)");
        return;
    }
    LoadedSetup& setup = Loaded(static_cast<int>(state.range(0)));
    const std::vector<Way> ways = setup.Ways();
    const std::size_t kinds = ways.size();
    std::vector<std::vector<double>> times(kinds);
    int visitsBefore = setup.VisitRows();
    int run = 0;
    for (auto _ : state) {
        for (std::size_t turn = 0; turn < kinds; ++turn) {
            std::size_t kind = (turn + static_cast<std::size_t>(run)) % kinds;
            std::vector<double> loads =
                BrowserLoads(setup, ways[kind], run * 10 + static_cast<int>(kind));
            if (loads.empty()) {
                state.SkipWithError((ways[kind].name + " browser did not load the page").c_str());
                return;
            }
            times[kind].insert(times[kind].end(), loads.begin(), loads.end());
            if (kind == 1)
                state.SetIterationTime(Median(loads) / 1000);
        }
        ++run;
    }
    // Each filtered load of the page is logged (its resources are checked,
    // not logged: they are no pages).
    int logged = setup.VisitRows() - visitsBefore;
    if (logged < run * kLoadsPerBrowser)
        state.SkipWithError(
            ("the filter logged " + std::to_string(logged) + " page loads only").c_str());
    ReportMedians(state, ways, times, "_median_ms");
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
                if (Fetch(url, expected, Way{"", preload, ""}))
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

// VIGILOR_BENCH_ROUNDS rounds instead of kRounds: a difference of a
// fortieth between the ways needs a few hundred on a shared machine.
int FetchRounds() {
    const char* rounds = std::getenv("VIGILOR_BENCH_ROUNDS");
    return rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : kRounds;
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
        ratio->Iterations(FetchRounds())->UseManualTime()->Unit(benchmark::kMillisecond);
        if (words == 20000) {
            benchmark::RegisterBenchmark("BM_BrowserRatio", BM_BrowserRatio)
                ->Args({words, kPageResources})
                ->Iterations(kBrowserRounds)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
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

// With VIGILOR_BENCH_RUN set, no benchmark runs: the command it holds runs
// in the shell once the installation of 20,000 listed words is laid out and
// its agent started, with the pages' address in VIGILOR_BENCH_URL (add
// /strona2048.html or /strona1048576.html) and the provider in
// VIGILOR_BENCH_PRELOAD; e.g. to count a new filtered curl's system calls:
//   VIGILOR_BENCH_RUN='LD_PRELOAD=$VIGILOR_BENCH_PRELOAD strace -f -c curl -s
//   -o /dev/null $VIGILOR_BENCH_URL/strona2048.html' e2e_fetch_benchmark
int RunInTheInstallation(const char* command) {
    LoadedSetup& setup = Loaded(20000);
    ::setenv("VIGILOR_BENCH_URL", setup.baseUrl.c_str(), 1);
    ::setenv("VIGILOR_BENCH_PRELOAD", setup.provider.c_str(), 1);
    int status = std::system(command);
    loaded.reset();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The installations (and their agents) go away before the program ends.
int main(int argc, char** argv) {
    if (const char* command = std::getenv("VIGILOR_BENCH_RUN"))
        return RunInTheInstallation(command);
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
