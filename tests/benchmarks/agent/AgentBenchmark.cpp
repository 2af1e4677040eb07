// Requests answered per second by the agent program, sent from this process
// over the channel, with the shipped address list grown to 500,000 rows.
#include "foundation/core/AgentChannel.h"
#include "platform/db/Table.h"
#include "tests/agent/AgentInstallation.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace foundation;
using agent_testing::AgentInstallation;

constexpr int kAddedHosts = 500000;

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

// A listed host behind a subdomain, a path and a document: the lookup walks
// both tables down to the host row; every other address is not listed at all.
void BM_CanOpenURL(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        std::string address = (n % 2 == 0 ? "http://www.sub." + HostName((n * 7919) % kAddedHosts)
                                          : "http://nieznany" + std::to_string(n) + ".pl") +
                              "/katalog/strona.html";
        install->Block().FParam1.Set(address);
        if (install->Send(acCanOpenURL) != AgentReplyHandled)
            state.SkipWithError("no reply");
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanOpenURL)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

void BM_UpdateUserTime(benchmark::State& state) {
    for (auto _ : state)
        if (install->Send(acUpdateUserTime) != AgentReplyHandled)
            state.SkipWithError("no reply");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateUserTime)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto installation = std::make_unique<AgentInstallation>();
    install = installation.get();
    GrowAddressList(*install);
    int child = install->AddUser({.name = "Ania", .password = ""});
    install->StartAgent();
    install->Send(acSetUser, child);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
