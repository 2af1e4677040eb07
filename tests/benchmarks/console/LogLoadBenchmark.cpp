#define SQLITE_HAS_CODEC 1 // declares sqlite3_key
// Loading a week of activity logs for 4 children with 20,000 logged requests
// per child per day (560,000 sitelog rows in the week, more in the weeks
// around it), beside one raw SQL query that reads the same rows.
#include "console/core/CreateUserTable.h"
#include "console/core/LogUtilities.h"
#include "console/core/Schema.h"
#include "tests/platform/db/DbTestSupport.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace {

using platform::db::Value;

constexpr int kChildren = 4;
constexpr int kRowsPerChildDay = 20000;
constexpr int kMonday = 46000; // 9 December 2025, a Monday
// Rows of the weeks before and after: read by neither side.
constexpr int kNeighbourDays = 3;

// One statement makes a day's rows: a few hundred hosts, a path and a query
// each, one request in 40 blocked, half of those marked seen.
void AddDay(platform::db::Database& db, int child, int day) {
    db.ExecSQL("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
               "INSERT INTO sitelog (user_id, date, time, site, category, checked, forbiden) "
               "SELECT ?, ?, ? + i / 86400.0, "
               "'http://www.strona' || (i % 397) || '.pl/katalog/' || (i % 31) || "
               "'/artykul.html?id=' || i, "
               "CASE WHEN i % 40 = 0 THEN 'P' ELSE '' END, (i % 80 = 0), (i % 40 = 0) FROM n",
               {kRowsPerChildDay - 1, child, day, day});
    db.ExecSQL("INSERT INTO nettime (user_id, date, minutes, graph) VALUES (?, ?, ?, ?)",
               {child, day, 180, std::string(72, 'F')});
}

struct Week {
    db_test::DbSandbox sandbox{db_test::DbSandbox::Start::EmptySchema};
    std::unique_ptr<platform::db::Database> db = sandbox.Open();

    Week() {
        db->StartTransaction();
        db->ExecSQL("INSERT INTO user (name, parent) VALUES ('Rodzic', 1)");
        for (int child = 2; child < 2 + kChildren; ++child) {
            db->ExecSQL("INSERT INTO user (name, parent, contentrestr) VALUES (?, 0, 'PSVD')",
                        {"Dziecko " + std::to_string(child)});
            for (int day = kMonday - kNeighbourDays; day < kMonday + 7 + kNeighbourDays; ++day)
                AddDay(*db, child, day);
        }
        db->Commit();
    }
};

Week& TheWeek() {
    static Week week;
    return week;
}

void BM_LoadWeek(benchmark::State& state) {
    Week& week = TheWeek();
    console::TDBLogList list;
    for (auto _ : state) {
        list.LoadWeek(*week.db, kMonday + 3.5);
        benchmark::DoNotOptimize(list.GetLogItem(0)->Items[0].Pages);
    }
    if (list.GetLogItem(kChildren - 1)->Items[0].Pages != 7 * kRowsPerChildDay)
        state.SkipWithError("the week was not read whole");
    state.counters["rows"] = 7 * kChildren * kRowsPerChildDay;
}

// The same rows, columns and order through SQLCipher's own API, on its own
// connection keyed and sized as the database layer does.
void BM_RawQuery(benchmark::State& state) {
    Week& week = TheWeek();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(week.db->FilePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error("cannot open the database");
    const std::string password = db_test::TestPassword();
    sqlite3_key(db, password.data(), static_cast<int>(password.size()));
    sqlite3_exec(db, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rowid, user_id, date, site, category, forbiden, checked "
                       "FROM sitelog WHERE date >= ? AND date <= ? ORDER BY date, rowid",
                       -1, &query, nullptr);
    long long rows = 0;
    std::string site, category;
    for (auto _ : state) {
        rows = 0;
        sqlite3_bind_int(query, 1, kMonday);
        sqlite3_bind_int(query, 2, kMonday + 6);
        while (sqlite3_step(query) == SQLITE_ROW) {
            site.assign(reinterpret_cast<const char*>(sqlite3_column_text(query, 3)),
                        static_cast<std::size_t>(sqlite3_column_bytes(query, 3)));
            category.assign(reinterpret_cast<const char*>(sqlite3_column_text(query, 4)),
                            static_cast<std::size_t>(sqlite3_column_bytes(query, 4)));
            rows += sqlite3_column_int(query, 1) + sqlite3_column_int(query, 5) > 0;
            benchmark::DoNotOptimize(site.data());
        }
        sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    if (rows != 7 * kChildren * kRowsPerChildDay)
        state.SkipWithError("the raw query did not read the week");
}

} // namespace

BENCHMARK(BM_LoadWeek)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RawQuery)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_MAIN();
