// Applying a 100,000-line "url.dif" to the shipped address list, as command
// 19 does: one key lookup and one posted row per line, progress per line.
#include "agent/update/QMDBDiffText.h"
#include "agent/update/UpdateInstaller.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/TestSandbox.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
constexpr int kLines = 100000;

std::string WriteUrlDiff(const std::string& path, char operation) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "#\tfields\thost\tpath\tdocument\tcategory\tallow\r\n";
    for (int i = 0; i < kLines; ++i)
        out << operation << "\tstrona-" << i << ".pl\t/dzial/\tindex.html\tP\t0\r\n";
    return path;
}

void BM_ApplyUrlDiff(benchmark::State& state) {
    testing_support::TestSandbox sandbox;
    platform::InstallDefaultSettings(testing_support::SourcePath("data/settings/Settings.ini"),
                                     testing_support::SourcePath("data/settings/Secrets.ini"));
    const std::string dbDir = sandbox.InstallDir() + "DB";
    fs::copy(VIGILOR_SHIPPED_DB, dbDir, fs::copy_options::recursive);
    platform::db::Database database(dbDir, platform::ReadInstallSecret("DatabasePassword").value());
    const std::string insert = WriteUrlDiff(sandbox.Root() + "/insert.dif", '+');
    const std::string remove = WriteUrlDiff(sandbox.Root() + "/remove.dif", '-');
    long progressReports = 0;

    bool inserting = true;
    for (auto _ : state) {
        platform::db::Table url(database, "url", platform::db::Access::ReadWrite);
        url.SetIndex("idxHost");
        agent::TQMDBDiffReadText reader;
        reader.Dataset = &url;
        reader.FileName = inserting ? insert : remove;
        reader.OnFindKey = agent::DBDiffReadTextFindKey;
        reader.OnProgress = [&progressReports](void*, int) { ++progressReports; };
        if (!reader.Execute())
            state.SkipWithError("difference file not applied");
        inserting = !inserting;
    }
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(kLines) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(progressReports);
}

// Alternates inserting and deleting the same 100,000 rows, so every
// iteration changes every line's row.
BENCHMARK(BM_ApplyUrlDiff)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
