// Requests answered per second by the agent program, sent from this process
// over the channel, with the shipped address list grown to 500,000 rows and
// a visit log of 500,000 rows.
#include "foundation/core/AgentChannel.h"
#include "foundation/core/PostedVisit.h"
#include "platform/db/Table.h"
#include "tests/agent/AgentInstallation.h"
#include "tests/common/ProcessCpu.h"
#include "tests/common/WaitUntil.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace foundation;
using agent_testing::AgentInstallation;

constexpr int kAddedHosts = 500000;
constexpr int kVisitLogRows = 500000;

AgentInstallation* install = nullptr;

std::string HostName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "host%06d.example.pl", n);
    return name;
}

void GrowAddressList(AgentInstallation& target) {
    auto database = target.OpenDatabase();
    platform::db::Table url(*database, "url", platform::db::Access::ReadWrite);
    database->StartTransaction();
    for (int n = 0; n < kAddedHosts; ++n) {
        url.Append();
        url.FieldByName("host").SetAsString(HostName(n));
        url.FieldByName("category").SetAsString("P");
        url.FieldByName("allow").SetAsBoolean(n % 2 == 0);
        url.Post();
    }
    database->Commit(true);
}

// Older visits of the child, a day's worth every 2,000 rows.
void GrowVisitLog(AgentInstallation& target, int child) {
    auto database = target.OpenDatabase();
    database->ExecSQL("INSERT INTO sitelog (user_id, date, time, site, category, checked, "
                      "forbiden) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                      "WHERE i < ?) SELECT ?, 46000 - i / 2000, 46000.5 - i / 2000, "
                      "'http://www.strona' || i || '.pl/', '', 0, 0 FROM n",
                      {kVisitLogRows, child});
}

// A listed host behind a subdomain, a path and a document: the lookup walks
// both tables down to the host row; every other address is not listed at all.
// With an argument, the addresses come round again after that many, as the
// resources of the pages a long-running program fetches again and again.
void BM_CanOpenURL(benchmark::State& state) {
    int n = 0;
    const int distinct = state.range(0) > 0 ? static_cast<int>(state.range(0)) : 0;
    for (auto _ : state) {
        int k = distinct > 0 ? n % distinct : n;
        std::string address = (k % 2 == 0 ? "http://www.sub." + HostName((k * 7919) % kAddedHosts)
                                          : "http://nieznany" + std::to_string(k) + ".pl") +
                              "/katalog/strona.html";
        install->Block().FParam1.Set(address);
        if (install->Send(acCanOpenURL) != AgentReplyHandled)
            state.SkipWithError("no reply");
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanOpenURL)
    ->Arg(0)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(3.0)
    ->UseRealTime();

void BM_UpdateUserTime(benchmark::State& state) {
    for (auto _ : state)
        if (install->Send(acUpdateUserTime) != AgentReplyHandled)
            state.SkipWithError("no reply");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateUserTime)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// A visit logged (one committed row) and the day row found, as the filter
// logs a page it will scan; the log keeps growing while it runs.
void BM_AddURLToLog(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        install->Block().FParam1.Set("http://www.strona-" + std::to_string(n++) + ".pl/a.html");
        install->Block().FParam2.Set("");
        if (install->Send(acAddURLToLog) != AgentReplyHandled || install->Block().FResult <= 0)
            state.SkipWithError("no record number");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddURLToLog)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

std::int64_t LastVisitRow(platform::db::Database& database) {
    return database.Query("SELECT max(id_sitelog) FROM sitelog").rows[0][0].Integer();
}

// Visits posted as a filter posts them (command 21, nobody waits), one every
// `interval` µs (a long-running curl fetches a small page every 0.6-0.7 ms),
// until the last of them is committed. The agent's CPU time per visit
// (every thread, from the kernel's clock of the process): what each visit
// costs a core besides the program's own.
void BM_PostURLToLog(benchmark::State& state) {
    const std::chrono::microseconds interval(state.range(0));
    auto database = install->OpenDatabase();
    const std::int64_t before = LastVisitRow(*database);
    const double cpuBefore = testing_support::ProcessCpuMs(install->AgentPid());
    auto next = std::chrono::steady_clock::now();
    std::int32_t n = 0;
    for (auto _ : state) {
        ++n;
        if (!platform::ipc::PostMessage(
                install->AgentWindow(), WM_FONTCHANGE, MAKELONG(AgentRequest, acPostURLToLog), n,
                EncodePostedVisit("", "http://www.strona-" + std::to_string(n) + ".pl/a.html")))
            state.SkipWithError("the visit was not posted");
        next += interval;
        std::this_thread::sleep_until(next);
    }
    if (!testing_support::WaitUntil([&] { return LastVisitRow(*database) >= before + n; }))
        state.SkipWithError("not every visit was logged");
    const double cpuMs = testing_support::ProcessCpuMs(install->AgentPid()) - cpuBefore;
    state.counters["agent_cpu_us_per_visit"] = cpuMs * 1000 / n;
}
BENCHMARK(BM_PostURLToLog)->Arg(700)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// The category of an earlier visit set, spread over the whole log.
void BM_UpdateURLLog(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        install->Block().FParam = 1 + (n++ * 7919) % kVisitLogRows;
        install->Block().FParam1.Set(n % 2 ? "P" : "");
        if (install->Send(acUpdateURLLog) != AgentReplyHandled)
            state.SkipWithError("no reply");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateURLLog)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto installation = std::make_unique<AgentInstallation>();
    install = installation.get();
    GrowAddressList(*install);
    int child = install->AddUser({.name = "Ania", .password = ""});
    GrowVisitLog(*install, child);
    install->StartAgent();
    install->Send(acSetUser, child);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
