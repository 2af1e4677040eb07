// Exact-key lookups on url.idxHost with a realistic address list of 500,000
// rows, deletions by key, and the time to build the shipped database.
#include "console/core/Schema.h"
#include "data/mkdb/ShippedDatabase.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "tests/common/TestSandbox.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::db::Access;
using platform::db::Database;
using platform::db::Table;

constexpr int kRows = 500000;

const char* const kWords[] = {
    "sklep",   "forum",    "galeria", "blog",  "portal", "wiadomosci", "gry",       "filmy",
    "muzyka",  "zdjecia",  "randki",  "czat",  "sport",  "auto",       "dom",       "ogrod",
    "kuchnia", "podroze",  "zdrowie", "moda",  "tanie",  "nowe",       "najlepsze", "darmowe",
    "polskie", "miejskie", "lokalne", "swiat", "kraj",   "region",     "info",      "serwis",
    "strefa",  "centrum",  "klub",    "swiat", "net",    "online"};
const char* const kDomains[] = {".pl", ".com.pl", ".com", ".net", ".org", ".info", ".eu"};
const char* const kCategories[] = {"P", "S", "V", "D"};

std::string Password() {
    std::ifstream in(std::string(VIGILOR_SOURCE_DIR) + "/data/settings/Secrets.ini");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("DatabasePassword=", 0) == 0)
            return line.substr(17);
    }
    return {};
}

struct Address {
    std::string host, path, document;
};

// The n-th address of the list: hosts of two or three words, a fifth with a
// path, a tenth of those with a document too.
Address AddressNumber(int n) {
    constexpr int words = sizeof kWords / sizeof *kWords;
    Address a;
    a.host = std::string(kWords[n % words]) + "-" + kWords[(n / words) % words] +
             std::to_string(n / (words * words)) + kDomains[n % 7];
    if (n % 5 == 1)
        a.path = "/" + std::string(kWords[(n / 3) % words]) + "/";
    if (n % 50 == 1)
        a.document = "index" + std::to_string(n % 9) + ".html";
    return a;
}

struct AddressList {
    testing_support::TestSandbox sandbox;
    std::string dbDir = sandbox.InstallDir() + "DB";
    std::unique_ptr<Database> db;

    explicit AddressList(int rows = kRows) {
        std::filesystem::create_directories(dbDir);
        db = std::make_unique<Database>(dbDir, Password());
        db->Connect(true);
        db->CreateTable(console::TableDefByName("url"));
        Table url(*db, "url", Access::ReadWrite);
        db->StartTransaction();
        for (int n = 0; n < rows; ++n) {
            Address a = AddressNumber(n);
            url.Append();
            url.FieldByName("host").SetAsString(a.host);
            url.FieldByName("path").SetAsString(a.path);
            url.FieldByName("document").SetAsString(a.document);
            url.FieldByName("category").SetAsString(kCategories[n % 4]);
            url.FieldByName("allow").SetAsBoolean(n % 13 == 0);
            url.Post();
        }
        db->Commit(true);
    }
};

AddressList& List() {
    static AddressList list;
    return list;
}

// Lookups as the agent makes them. First arg: 0 = listed addresses only,
// 1 = half of them for hosts that are not listed. Second arg: 0 = each
// lookup on its own, 1 = all in one read batch.
void BM_FindKeyIdxHost(benchmark::State& state) {
    Table url(*List().db, "url", Access::ReadOnly);
    url.SetIndex("idxHost");
    std::mt19937 random(42);
    std::vector<Address> keys;
    for (int i = 0; i < 65536; ++i) {
        Address a = AddressNumber(static_cast<int>(random() % kRows));
        if (state.range(0) == 1 && i % 2)
            a.host = "nie-ma-" + a.host;
        keys.push_back(a);
    }
    std::size_t i = 0;
    int found = 0;
    std::optional<platform::db::ReadBatch> batch;
    if (state.range(1))
        batch.emplace(*List().db);
    for (auto _ : state) {
        const Address& a = keys[i++ % keys.size()];
        found += url.FindKey({a.host, a.path, a.document});
    }
    benchmark::DoNotOptimize(found);
    batch.reset();
    state.SetItemsProcessed(state.iterations());
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FindKeyIdxHost)->Args({0, 0})->Args({1, 0})->Args({0, 1})->MinTime(2.0);

// Deletions as a difference file makes them: FindKey on idxHost, then
// Delete, each committed on its own. Arg: deletions, from a list of twice
// as many addresses, every second one in random order.
void BM_DeleteByKeyIdxHost(benchmark::State& state) {
    const int deletions = static_cast<int>(state.range(0));
    std::vector<int> victims;
    for (int n = 0; n < deletions; ++n)
        victims.push_back(2 * n);
    std::shuffle(victims.begin(), victims.end(), std::mt19937(42));
    AddressList list(2 * deletions);
    Table url(*list.db, "url", Access::ReadWrite);
    url.SetIndex("idxHost");
    int deleted = 0;
    for (auto _ : state) {
        for (int n : victims) {
            Address a = AddressNumber(n);
            if (url.FindKey({a.host, a.path, a.document})) {
                url.Delete();
                ++deleted;
            }
        }
    }
    if (deleted != deletions || url.RecordCount() != deletions)
        state.SkipWithError("not every address was deleted");
    state.SetItemsProcessed(deleted);
}
BENCHMARK(BM_DeleteByKeyIdxHost)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BuildShippedDatabase(benchmark::State& state) {
    testing_support::TestSandbox sandbox;
    const std::string dbDir = sandbox.InstallDir() + "DB";
    const std::string password = Password();
    for (auto _ : state)
        mkdb::BuildShippedDatabase(std::string(VIGILOR_SOURCE_DIR) + "/data/db", dbDir, password);
}
BENCHMARK(BM_BuildShippedDatabase)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Load500000Addresses(benchmark::State& state) {
    for (auto _ : state)
        AddressList list;
}
BENCHMARK(BM_Load500000Addresses)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
