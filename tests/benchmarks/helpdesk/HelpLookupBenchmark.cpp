// A help database of 5,000 topics and 50,000 keywords (two topics each):
// a topic's order by its code and the topics of a keyword through the data
// module, each beside the same rows read by one prepared, indexed SQL query
// on the same file over its own connection.
#define SQLITE_HAS_CODEC 1
#include "helpdesk/core/HelpDatabase.h"
#include "helpdesk/core/HelpSchema.h"
#include "platform/db/FoldCase.h"
#include "platform/db/Table.h"
#include "tests/common/TestSandbox.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace {

using platform::db::Access;
using platform::db::Table;

constexpr int kTopics = 5000;
constexpr int kKeywords = 50000;
constexpr const char* kPassword = "Pergamin-Sowy3";

std::string Code(int n) {
    return "Tfrm" + std::to_string(n * 7919 % 100003) + "\\btn" + std::to_string(n % 17);
}
std::string Keyword(int n) {
    return "hasło " + std::to_string(n * 104729 % 1000003);
}

struct HelpFile {
    testing_support::TestSandbox sandbox;
    std::string path = sandbox.Root() + "/vigilor.sbd";
    helpdesk::TAppInfo info;
    std::unique_ptr<helpdesk::HelpDatabase> db;
    sqlite3* raw = nullptr;

    HelpFile() {
        helpdesk::CreateHelpDatabase(path, kPassword);
        db = std::make_unique<helpdesk::HelpDatabase>(info, kPassword);
        db->OpenDatabase(path);
        Fill();
        // The raw connection opens only after Fill has committed, so it sees every row; it is
        // read-only and gets the same password, and kdf_iter is set before its first read.
        if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_key(raw, kPassword, static_cast<int>(std::string(kPassword).size())) !=
                SQLITE_OK ||
            sqlite3_exec(raw,
                         ("PRAGMA kdf_iter = " +
                          std::to_string(platform::db::Database::kSingleFileKdfIterations))
                             .c_str(),
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the file raw");
        // The keyword index is ordered by its collation: the raw side needs
        // it too to use the index.
        platform::db::detail::RegisterFoldCase(raw);
    }
    // Only the raw handle is closed here; the data module's connection goes with the unique_ptr.
    ~HelpFile() { sqlite3_close(raw); }

    // Fill builds the test data on the module's own connection.
    void Fill() {
        auto& main = db->dbMain();
        // All 5,000 topics, 50,000 keywords and their link rows go in under one transaction,
        // committed once at the end.
        main.StartTransaction();
        Table topic(main, helpdesk::kTopicTable, Access::ReadWrite);
        for (int i = 1; i <= kTopics; ++i) {
            topic.Append();
            topic.FieldByName("id_topic").SetAsInteger(i);
            // The parent is i/10 in integer division, so topics 1 to 9 get parent 0 and topics 10
            // to 19 get parent 1.
            topic.FieldByName("parent").SetAsInteger(i / 10);
            topic.FieldByName("caption").SetAsString("Temat numer " + std::to_string(i));
            topic.FieldByName("code").SetAsString(Code(i));
            topic.FieldByName("body").SetAsBlob(std::string(600, 'b'));
            topic.Post();
        }
        Table keyword(main, helpdesk::kKeywordTable, Access::ReadWrite);
        Table link(main, helpdesk::kKeywordTopicTable, Access::ReadWrite);
        for (int k = 1; k <= kKeywords; ++k) {
            keyword.Append();
            keyword.FieldByName("keyword").SetAsString(Keyword(k));
            keyword.Post();
            // Links use the id_keyword read back from the row after Post, not k itself.
            int id = keyword.FieldByName("id_keyword").AsInteger();
            // The two topics are k%5000+1 and 31k%5000+1; for k=1 these are topics 2 and 32. When
            // k is a multiple of 500 both are the same topic, so k=500 links topic 501 twice.
            for (int t : {k % kTopics + 1, (k * 31) % kTopics + 1}) {
                link.Append();
                link.FieldByName("id_keyword").SetAsInteger(id);
                link.FieldByName("id_topic").SetAsInteger(t);
                link.Post();
            }
        }
        main.Commit();
    }
};

// A function-local static, so the file is built once, on the first benchmark that asks for it, and
// all four benchmarks share it. The build runs before that benchmark's timed loop starts.
HelpFile& File() {
    static HelpFile file;
    return file;
}

// The statement is prepared on the raw connection; a failed prepare throws with SQLite's error
// message.
sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(File().raw, sql, -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(File().raw));
    return stmt;
}

void BM_TopicByCode(benchmark::State& state) {
    auto& db = *File().db;
    // Both topic benchmarks use seed 1, so the module and the SQL query look up the same sequence
    // of codes. The keyword pair uses seed 2 the same way.
    std::mt19937 random(1);
    for (auto _ : state) {
        // random()%kTopics+1 gives values from 1 to 5000, exactly the ids that Fill wrote.
        int order = db.FindTopicOrderByCode(Code(static_cast<int>(random() % kTopics) + 1), false);
        if (order < 0)
            state.SkipWithError("topic not found");
        benchmark::DoNotOptimize(order);
    }
}

void BM_TopicByCodeRawSql(benchmark::State& state) {
    sqlite3_stmt* stmt = Prepare("SELECT \"order\" FROM topic WHERE code=?");
    std::mt19937 random(1);
    for (auto _ : state) {
        std::string code = Code(static_cast<int>(random() % kTopics) + 1);
        // SQLITE_STATIC is enough because code stays alive through step and reset.
        sqlite3_bind_text(stmt, 1, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_ROW)
            state.SkipWithError("topic not found");
        benchmark::DoNotOptimize(sqlite3_column_int(stmt, 0));
        // The reset lets the prepared statement run again with the next bind.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}

void BM_TopicsByKeyword(benchmark::State& state) {
    auto& db = *File().db;
    std::mt19937 random(2);
    for (auto _ : state) {
        auto topics = db.TopicsByKeyword(Keyword(static_cast<int>(random() % kKeywords) + 1));
        if (topics.size() != 2)
            state.SkipWithError("keyword without its two topics");
        benchmark::DoNotOptimize(topics);
    }
}

void BM_TopicsByKeywordRawSql(benchmark::State& state) {
    sqlite3_stmt* stmt =
        Prepare("SELECT t.id_topic, t.caption FROM keyword k "
                "JOIN keyword_topic kt ON kt.id_keyword = k.id_keyword "
                "JOIN topic t ON t.id_topic = kt.id_topic WHERE k.keyword = ? ORDER BY kt.rowid");
    std::mt19937 random(2);
    for (auto _ : state) {
        std::string keyword = Keyword(static_cast<int>(random() % kKeywords) + 1);
        sqlite3_bind_text(stmt, 1, keyword.data(), static_cast<int>(keyword.size()), SQLITE_STATIC);
        // The vector is built anew in each iteration, so filling it is part of the timed work.
        std::vector<helpdesk::TopicCaption> topics;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            topics.push_back({sqlite3_column_int(stmt, 0),
                              reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))});
        // Two rows are expected even when both links point to the same topic.
        if (topics.size() != 2)
            state.SkipWithError("keyword without its two topics");
        benchmark::DoNotOptimize(topics);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}

BENCHMARK(BM_TopicByCode);
BENCHMARK(BM_TopicByCodeRawSql);
BENCHMARK(BM_TopicsByKeyword);
BENCHMARK(BM_TopicsByKeywordRawSql);

} // namespace

BENCHMARK_MAIN();
