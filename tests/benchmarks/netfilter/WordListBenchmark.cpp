// What the word list costs each new process that loads the filter: the real
// agent keeps the compiled list of table word ready (command 1 with FParam 1,
// "words.bin"), the filter maps and checks it; at 1,000, 20,000 and 100,000
// listed words. Beside it, the former way and now the fallback ("words.tmp"
// written by the agent, read, decoded and compiled by the filter), the
// agent's work after the words changed, the filter's parts alone, the map
// and check in a new process, and the start of a program with libvnetf.so
// loaded against one without.
#include "foundation/core/AgentChannel.h"
#include "netfilter/entry/AgentCalls.h"
#include "netfilter/entry/DllEntry.h"
#include "netfilter/entry/VnetfCommon.h"
#include "netfilter/wordsearch/FilterLists.h"
#include "netfilter/wordsearch/FlatImage.h"
#include "platform/db/Table.h"
#include "platform/process/Process.h"
#include "tests/agent/AgentInstallation.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using agent_testing::AgentInstallation;

AgentInstallation* install = nullptr;
std::int64_t wordsInTable = -1;

// Polish-looking syllables (UTF-8, as the database holds text).
const std::vector<std::string> kSyllables = {"ka",  "ko", "ma",  "mi",  "no", "po", "pra", "prze",
                                             "sta", "sz", "to",  "wie", "za", "rz", "ła",  "że",
                                             "ą",   "ę",  "ści", "źd",  "ów", "ny", "dz",  "cz"};

std::string RandomWord(std::mt19937& random, int minSyllables, int maxSyllables) {
    std::string word;
    int count = minSyllables + static_cast<int>(random() % (maxSyllables - minSyllables + 1));
    for (int i = 0; i < count; ++i) {
        word += kSyllables[random() % kSyllables.size()];
    }
    return word;
}

// Distinct words of the four categories, letters only (as listed words
// are); one in fifty a phrase with a blank or a hyphen, one in ten flagged M.
void FillWordTable(std::int64_t count) {
    if (wordsInTable == count) {
        return;
    }
    auto database = install->OpenDatabase();
    platform::db::Table words(*database, "word", platform::db::Access::ReadWrite);
    database->StartTransaction();
    words.EmptyTable();
    std::mt19937 random(2026);
    std::set<std::string> listed;
    for (std::int64_t n = 0; n < count;) {
        std::string word = RandomWord(random, 2, 5);
        if (n % 50 == 0) {
            word += (n % 100 == 0 ? " " : "-") + RandomWord(random, 2, 3);
        }
        if (!listed.insert(word).second) {
            continue;
        }
        words.Append();
        words.FieldByName("word").SetAsString(word);
        words.FieldByName("category").SetAsString(std::string(1, "PSVD"[n % 4]));
        words.FieldByName("flag").SetAsString(n % 10 == 9 ? "M" : "");
        words.Post();
        ++n;
    }
    database->Commit(true);
    wordsInTable = count;
    // The agent reads and compiles the new words now, so that both exports
    // are ready.
    install->Block().FParam = foundation::kCompiledWordListRequest;
    install->Send(foundation::acExportWordList);
}

// Another program's commit, so the agent's kept export is out of date.
void TouchWordTable() {
    auto database = install->OpenDatabase();
    database->ExecSQL("UPDATE word SET flag = flag WHERE rowid = (SELECT min(rowid) FROM word)");
}

void ExportAndRead() {
    if (netfilter::AskAgent(foundation::acExportWordList, {}, {}, 0) == -1) {
        throw std::runtime_error("no reply to command 1");
    }
}

void AskCompiled() {
    if (netfilter::AskAgent(foundation::acExportWordList, {}, {},
                            foundation::kCompiledWordListRequest) !=
        foundation::kCompiledWordListReady) {
        throw std::runtime_error("no compiled list");
    }
}

// The whole per-process work: command 1 for the compiled list, mapped and
// checked.
void BM_LoadWords(benchmark::State& state) {
    FillWordTable(state.range(0));
    for (auto _ : state) {
        netfilter::FilterLists lists;
        netfilter::LoadWords(lists);
        benchmark::DoNotOptimize(&lists);
    }
}
BENCHMARK(BM_LoadWords)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same through "words.tmp": command 1, then read, decode and compile.
void BM_WordFileLoadCompile(benchmark::State& state) {
    FillWordTable(state.range(0));
    for (auto _ : state) {
        netfilter::FilterLists lists;
        ExportAndRead();
        lists.AddWordFileText(netfilter::Lib().WordFileLines, netfilter::Lib().WordListKey, "PSVD");
        lists.Compile();
        netfilter::Lib().WordFileLines.clear();
        benchmark::DoNotOptimize(&lists);
    }
}
BENCHMARK(BM_WordFileLoadCompile)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Command 1 alone (the file written and read back), with the export ready.
void BM_Export(benchmark::State& state) {
    FillWordTable(state.range(0));
    for (auto _ : state) {
        ExportAndRead();
    }
    netfilter::Lib().WordFileLines.clear();
}
BENCHMARK(BM_Export)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Command 1 right after the words changed: the agent reads the table (and,
// for the compiled list, compiles every row and writes the file).
void BM_ExportAfterChange(benchmark::State& state) {
    FillWordTable(state.range(0));
    bool compiled = state.range(1) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        TouchWordTable();
        state.ResumeTiming();
        compiled ? AskCompiled() : ExportAndRead();
    }
    netfilter::Lib().WordFileLines.clear();
}
BENCHMARK(BM_ExportAfterChange)
    ->ArgsProduct({{1000, 20000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The filter's part of the former way once the file is read: decode, three
// encodings, compile.
void BM_DecodeCompile(benchmark::State& state) {
    FillWordTable(state.range(0));
    ExportAndRead();
    const std::string text = std::move(netfilter::Lib().WordFileLines);
    netfilter::Lib().WordFileLines.clear();
    if (text.empty()) {
        state.SkipWithError("no words.tmp");
        return;
    }
    for (auto _ : state) {
        netfilter::FilterLists lists;
        lists.AddWordFileText(text, netfilter::Lib().WordListKey, "PSVD");
        lists.Compile();
        benchmark::DoNotOptimize(&lists);
    }
}
BENCHMARK(BM_DecodeCompile)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The filter's part now: the compiled list mapped and checked (its size in
// the counter).
void BM_MapCompiled(benchmark::State& state) {
    FillWordTable(state.range(0));
    AskCompiled();
    const std::string file = install->DataDir() + foundation::kCompiledWordListFileName;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string error;
        auto image = netfilter::MapImageFile(file, std::size_t{1} << 30, error);
        bytes = image ? image->Bytes().size() : 0;
        netfilter::FilterLists lists;
        if (!lists.UseCompiled(std::move(image), "PSVD")) {
            state.SkipWithError("the compiled list was refused");
            break;
        }
        benchmark::DoNotOptimize(&lists);
    }
    state.counters["file_MB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_MapCompiled)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The compiled list in a new process (netfilter_map_compiled): mapped, opened,
// one line searched, unmapped; checked whole (as every process did before)
// and checked only where it is read (a file only root can have written, as
// now) in turn, the process's CPU time for it, medians in microseconds.
void BM_MapCompiledNewProcess(benchmark::State& state) {
    FillWordTable(state.range(0));
    AskCompiled();
    const std::string command = testing_support::BuiltBinary("netfilter_map_compiled") + " " +
                                install->DataDir() + foundation::kCompiledWordListFileName;
    std::map<std::string, std::vector<double>> times;
    int round = 0;
    for (auto _ : state) {
        for (const char* check :
             round++ % 2 ? std::array{"placement", "whole"} : std::array{"whole", "placement"}) {
            FILE* program = ::popen((command + " " + check).c_str(), "r");
            double microseconds = -1;
            if (!program || std::fscanf(program, "%lf", &microseconds) != 1 ||
                ::pclose(program) != 0) {
                state.SkipWithError("the compiled list was refused");
                return;
            }
            times[check].push_back(microseconds);
        }
    }
    state.counters["whole_us"] = Median(times["whole"]);
    state.counters["placement_us"] = Median(times["placement"]);
}
BENCHMARK(BM_MapCompiledNewProcess)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(100000)
    ->Iterations(101)
    ->Unit(benchmark::kMillisecond);

// /bin/true started and waited for, plain (0) and with libvnetf.so preloaded
// (1): what loading the library (and the runtime it needs) adds to a process.
void BM_ProgramStart(benchmark::State& state) {
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
        variables.emplace_back(*v);
    }
    if (state.range(0) == 1) {
        variables.push_back("LD_PRELOAD=" + testing_support::BuiltBinary("libvnetf.so"));
    }
    std::vector<char*> envp;
    for (std::string& v : variables) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0) {
            state.SkipWithError("cannot start /bin/true");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}
BENCHMARK(BM_ProgramStart)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto installation = std::make_unique<AgentInstallation>();
    install = installation.get();
    int child = install->AddUser({.name = "Ania", .password = ""});
    install->StartAgent();
    install->Send(foundation::acSetUser, child);
    netfilter::InitializeCommon();
    netfilter::DLLEntry(netfilter::DLL_PROCESS_ATTACH);
    benchmark::RunSpecifiedBenchmarks();
    netfilter::DLLEntry(netfilter::DLL_PROCESS_DETACH);
    benchmark::Shutdown();
    return 0;
}
