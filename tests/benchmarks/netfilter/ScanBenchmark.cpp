// Scan throughput of WSPRecvCheck on a 1 MB HTML page with 20,000 listed
// words, in Windows-1250 and in UTF-8, beside a plain memcpy of the same
// bytes in the same run.
#include "foundation/core/Tekst.h"
#include "netfilter/entry/SocketStates.h"
#include "netfilter/entry/VnetfCommon.h"
#include "netfilter/entry/VnetfExports.h"
#include "netfilter/wordsearch/FilterLists.h"
#include "platform/codepage/Codepage.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kKey = "Kr0pla-Rosy7";
constexpr std::size_t kWordCount = 20000;
constexpr std::size_t kPageSize = 1u << 20;
constexpr std::size_t kReceiveSize = 16384;

// Polish-looking syllables; listed words never hold a 'q', so page words that
// end in one are never whole listed words, while their parts are. Receives cut
// lines and words; the tail of a cut page word still holds its 'q'.
const std::vector<std::string> kSyllables = {"ka",
                                             "ko",
                                             "ma",
                                             "mi",
                                             "no",
                                             "po",
                                             "pra",
                                             "prze",
                                             "sta",
                                             "sz",
                                             "to",
                                             "wie",
                                             "za",
                                             "rz",
                                             "\xB3"
                                             "a",
                                             "\xBF"
                                             "e",
                                             "\xB9",
                                             "\xEA",
                                             "\x9C"
                                             "ci",
                                             "\x9F"
                                             "d",
                                             "\xF3"
                                             "w",
                                             "ny",
                                             "dz",
                                             "cz"};

std::string RandomWord(std::mt19937& random, int minSyllables, int maxSyllables) {
    std::string word;
    int count = minSyllables + static_cast<int>(random() % (maxSyllables - minSyllables + 1));
    for (int i = 0; i < count; ++i) {
        word += kSyllables[random() % kSyllables.size()];
    }
    return word;
}

std::string EncodeRow(const std::string& row) {
    return foundation::XorHexEncode(kKey, row);
}

struct Workload {
    std::vector<std::string> listed;
    std::string page;
};

Workload MakeWorkload() {
    std::mt19937 random(2026);
    Workload work;
    // Mostly single words, and one in fifty a phrase or a hyphenated word, which
    // the whole-word search has to follow through blanks and hyphens.
    while (work.listed.size() < kWordCount) {
        std::string word = RandomWord(random, 2, 4);
        if (work.listed.size() % 50 == 0) {
            word += (work.listed.size() % 100 == 0 ? " " : "-") + RandomWord(random, 2, 3);
        }
        work.listed.push_back(word);
    }
    static const char* categories = "PSVD";
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < work.listed.size(); ++i) {
        lines.push_back(EncodeRow(work.listed[i] + "\t" + categories[i % 4] + "\t"));
    }
    auto lists = std::make_shared<netfilter::FilterLists>();
    lists->AddWordFileLines(lines, kKey, "PSVD");
    lists->Compile();
    netfilter::ReplaceLists(lists);

    while (work.page.size() < kPageSize) {
        std::string line = "<p class=\"tekst\">";
        for (int w = 0; w < 12; ++w) {
            // Listed single words inside longer words, and words of their syllables.
            line += random() % 2 ? work.listed[(random() % (kWordCount / 50)) * 50 + 1] + "qa"
                                 : RandomWord(random, 1, 3) + "q" + RandomWord(random, 1, 2) + "q";
            line += w % 5 == 4 ? ", " : " ";
        }
        work.page += line + "</p>\r\n";
    }
    work.page.resize(kPageSize);
    return work;
}

const Workload& TheWorkload() {
    static const Workload work = MakeWorkload();
    return work;
}

void ScanPage(benchmark::State& state, const std::string& page) {
    std::string buffer(kReceiveSize, '\0');
    WSABUF wsabuf{static_cast<std::uint32_t>(buffer.size()), buffer.data()};
    for (auto _ : state) {
        SocketFilterContext context{};
        context.FState = netfilter::fsScanPage;
        context.FStateUser = -1;
        context.FScanned = 1;
        for (std::size_t at = 0; at < page.size(); at += kReceiveSize) {
            std::size_t count = std::min(kReceiveSize, page.size() - at);
            std::memcpy(buffer.data(), page.data() + at, count);
            std::int32_t received = static_cast<std::int32_t>(count);
            WSPRecvCheck(&context, &wsabuf, 1, &received);
        }
        WSPRecvCheck(&context, nullptr, 0, nullptr); // the socket ends
        if (context.FState != netfilter::fsScanPage) {
            state.SkipWithError("the page holds a listed word");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_WSPRecvCheckScan(benchmark::State& state) {
    ScanPage(state, TheWorkload().page);
}
BENCHMARK(BM_WSPRecvCheckScan)->Unit(benchmark::kMillisecond);

// The same page in UTF-8, cut to 1 MB: each Polish letter two bytes.
void BM_WSPRecvCheckScanUtf8(benchmark::State& state) {
    static const std::string page = platform::FromCp1250(TheWorkload().page).substr(0, kPageSize);
    ScanPage(state, page);
}
BENCHMARK(BM_WSPRecvCheckScanUtf8)->Unit(benchmark::kMillisecond);

void BM_MemcpyPage(benchmark::State& state) {
    const std::string& page = TheWorkload().page;
    std::string buffer(kReceiveSize, '\0');
    for (auto _ : state) {
        for (std::size_t at = 0; at < page.size(); at += kReceiveSize) {
            std::size_t count = std::min(kReceiveSize, page.size() - at);
            std::memcpy(buffer.data(), page.data() + at, count);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_MemcpyPage)->Unit(benchmark::kMicrosecond);

// The rebuild at a user change: decoding, both encodings and the automaton.
void BM_BuildWordLists(benchmark::State& state) {
    std::vector<std::string> lines;
    const auto& listed = TheWorkload().listed;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        lines.push_back(EncodeRow(listed[i] + "\tP\t"));
    }
    for (auto _ : state) {
        netfilter::FilterLists lists;
        lists.AddWordFileLines(lines, kKey, "P");
        lists.Compile();
        benchmark::DoNotOptimize(&lists);
    }
}
BENCHMARK(BM_BuildWordLists)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
