// The console's repair of a database whose visit log holds 500,000 rows,
// with the real agent giving its database up and taking it back, against a
// plain SQL copy of the same rows into a new database. One run each.
#include "console/core/ConsoleDatabase.h"
#include "console/core/RepairDatabase.h"
#include "console/core/Schema.h"
#include "platform/db/Table.h"
#include "platform/ipc/WindowMessages.h"
#include "tests/agent/AgentInstallation.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>

namespace {

constexpr int kVisits = 500000;

// Answers mrYes to every question, so the repair goes ahead without a person.
class AnswerYes : public console::IConsolePrompts {
public:
    console::TModalResult MessageDlg(const std::string&, console::TMsgDlgType,
                                     console::TMsgDlgButtons, int) override {
        return console::mrYes;
    }
};

// Keeps only whether progress is shown and drops every value, so no window is drawn.
class NoWindow : public console::IProgressDisplay {
public:
    void ShowProgress(const std::string&, int) override { shown_ = true; }
    void SetProgress(const std::string&, double) override {}
    void SetTotalProgress(const std::string&, double) override {}
    void HideProgress() override { shown_ = false; }
    bool IsProgressShown() const override { return shown_; }

private:
    bool shown_ = false;
};

// Visits of 20 children over 500 days, addresses of realistic length.
void FillVisitLog(platform::db::Database& database) {
    // All rows go in one transaction. user_id cycles through 1 to 20, and the date advances every
    // 1,000 rows, so i = 499,999 lands on 45499, the 500th day. Every tenth row is forbidden with
    // category "P", every twentieth is checked, and the host part repeats every 9,000 rows.
    platform::db::Table sitelog(database, "sitelog", platform::db::Access::ReadWrite);
    database.StartTransaction();
    for (int i = 0; i < kVisits; ++i) {
        sitelog.Append();
        sitelog.FieldByName("user_id").SetAsInteger(1 + i % 20);
        sitelog.FieldByName("date").SetAsInteger(45000 + i / 1000);
        // The time adds the fraction of the day. For example, i = 1500 gives date 45001 and time
        // 45001.5.
        sitelog.FieldByName("time").SetAsDateTime(45000 + i / 1000.0);
        sitelog.FieldByName("site").SetAsString(
            "http://www.strona-numer-" + std::to_string(i % 9000) + ".pl/katalog/artykul" +
            std::to_string(i) + ".html?id=" + std::to_string(i * 7));
        sitelog.FieldByName("category").SetAsString(i % 10 == 0 ? "P" : "");
        sitelog.FieldByName("forbiden").SetAsBoolean(i % 10 == 0);
        sitelog.FieldByName("checked").SetAsBoolean(i % 20 == 0);
        sitelog.Post();
    }
    database.Commit();
}

// Created in main before the benchmarks run and reset after them, so the agent ends before
// Shutdown.
std::unique_ptr<agent_testing::AgentInstallation> installed;

agent_testing::AgentInstallation& Installation() {
    return *installed;
}

void BM_RepairDatabase(benchmark::State& state) {
    auto& installation = Installation();
    // The window is created before the loop and destroyed after it. Its handle is passed to
    // RepairDatabase, and its procedure answers 0.
    platform::ipc::HWND window = platform::ipc::CreateWindow(
        "TApplication", "Vigilor", 0, [](auto, auto, auto, auto) { return 0; });
    console::ConsoleDatabase database(installation.DBDir(), installation.DatabasePassword());
    AnswerYes prompts;
    NoWindow progress;
    for (auto _ : state)
        console::RepairDatabase(database, prompts, progress, window);
    platform::ipc::DestroyWindow(window);
    // The row count is read after the repair, from the repaired database.
    state.counters["rows"] = database.TableRecordCount("sitelog");
}

// CREATE TABLE with the visit log's definition (its indexes too), then one
// INSERT ... SELECT from the installation's file.
void BM_PlainSqlCopy(benchmark::State& state) {
    auto& installation = Installation();
    const std::string folder = installation.InstallDir() + "copy";
    for (auto _ : state) {
        state.PauseTiming();
        // The copy folder is removed and recreated outside the timed part, so each copy starts
        // from an empty database.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        state.ResumeTiming();
        platform::db::Database copy(folder, installation.DatabasePassword());
        copy.Connect(true);
        copy.CreateTable(console::TableDefByName("sitelog"));
        // The installation's file is attached with the same password, so one INSERT ... SELECT
        // reads it directly.
        copy.ExecSQL("ATTACH ? AS source KEY ?",
                     {platform::db::Value(installation.DBDir() + platform::db::Database::kFileName),
                      platform::db::Value(installation.DatabasePassword())});
        copy.ExecSQL("INSERT INTO main.sitelog SELECT * FROM source.sitelog");
        copy.ExecSQL("DETACH source");
        // Flushing is inside the timed part, so the figure includes writing the copy out.
        copy.FlushBuffers();
        state.counters["rows"] = copy.TableRecordCount("sitelog");
    }
}

BENCHMARK(BM_RepairDatabase)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSqlCopy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    installed = std::make_unique<agent_testing::AgentInstallation>();
    FillVisitLog(*installed->OpenDatabase());
    installed->StartAgent();
    benchmark::RunSpecifiedBenchmarks();
    // Resetting here stops the agent and removes the installation before Shutdown.
    installed.reset();
    benchmark::Shutdown();
}
