// Database::OwnWritesTo: which writes through the connection count for which
// table. What is kept from a table (the agent's answers of the address
// check) is dropped by its count, so a write that misses its table would
// leave a stale answer; a visit that moved the address tables would drop
// every answer at each fetch.
#include "tests/platform/db/DbTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using db_test::DbSandbox;
using platform::db::Access;
using platform::db::Database;
using platform::db::Table;

// The three tables whose counts every case compares before and after its write.
const char* const kTables[] = {"url", "userurl", "sitelog"};

// Appends one userurl or url row with the host, category "P" and allow false; used for setup and
// for the ARowPosted case.
void ListHost(Database& database, const char* table, const std::string& host) {
    Table rows(database, table, Access::ReadWrite);
    rows.Append();
    rows.FieldByName("host").SetAsString(host);
    rows.FieldByName("category").SetAsString("P");
    rows.FieldByName("allow").SetAsBoolean(false);
    rows.Post();
}

struct WriteCase {
    const char* name;
    std::function<void(Database&)> write;
    // Whether each table's count must change; it needs an entry for every name in kTables, since
    // at() throws on a missing one.
    std::map<std::string, bool> moved;

    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class OwnWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(OwnWrites, MoveTheCountOfEachTableTheyMayChange) {
    const WriteCase& c = GetParam();
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    auto database = sandbox.Open();
    database->Connect();
    // The row for stary.pl is added before the counts are taken, so ARowChanged and ARowDeleted
    // find it and this setup write is not itself counted.
    ListHost(*database, "userurl", "stary.pl");
    std::map<std::string, std::uint64_t> before;
    for (const char* table : kTables)
        before[table] = database->OwnWritesTo(table);
    c.write(*database);
    for (const char* table : kTables)
        EXPECT_EQ(database->OwnWritesTo(table) != before[table], c.moved.at(table)) << table;
}

INSTANTIATE_TEST_SUITE_P(
    Writes, OwnWrites,
    ::testing::Values(WriteCase{"AVisitPosted",
                                [](Database& d) {
                                    Table sitelog(d, "sitelog", Access::ReadWrite);
                                    // A visit moves sitelog only, so the url and userurl counts
                                    // stay as they were.
                                    db_test::AddVisit(sitelog, 1, 46000, "http://a.pl/", "", false);
                                },
                                {{"url", false}, {"userurl", false}, {"sitelog", true}}},
                      WriteCase{"ARowPosted",
                                [](Database& d) { ListHost(d, "userurl", "nowy.pl"); },
                                {{"url", false}, {"userurl", true}, {"sitelog", false}}},
                      WriteCase{"ARowChanged",
                                [](Database& d) {
                                    Table userurl(d, "userurl", Access::ReadWrite);
                                    userurl.SetIndex("idxHost");
                                    // A failed ASSERT inside the lambda only returns from the
                                    // lambda; the test then also fails on the unchanged count.
                                    ASSERT_TRUE(userurl.FindKey({"stary.pl", "", ""}));
                                    userurl.Edit();
                                    userurl.FieldByName("allow").SetAsBoolean(true);
                                    userurl.Post();
                                },
                                {{"url", false}, {"userurl", true}, {"sitelog", false}}},
                      WriteCase{"ARowDeleted",
                                [](Database& d) {
                                    Table userurl(d, "userurl", Access::ReadWrite);
                                    userurl.SetIndex("idxHost");
                                    ASSERT_TRUE(userurl.FindKey({"stary.pl", "", ""}));
                                    userurl.Delete();
                                },
                                {{"url", false}, {"userurl", true}, {"sitelog", false}}},
                      WriteCase{
                          "ATableEmptied",
                          [](Database& d) { Table(d, "url", Access::ReadWrite).EmptyTable(); },
                          {{"url", true}, {"userurl", false}, {"sitelog", false}}},
                      WriteCase{"AnySqlStatement",
                                [](Database& d) { d.ExecSQL("UPDATE sitelog SET checked = 1"); },
                                {{"url", true}, {"userurl", true}, {"sitelog", true}}},
                      WriteCase{"ARollback",
                                [](Database& d) {
                                    d.StartTransaction();
                                    d.Rollback();
                                },
                                {{"url", true}, {"userurl", true}, {"sitelog", true}}},
                      WriteCase{"TheFileClosed",
                                [](Database& d) { d.Disconnect(); },
                                {{"url", true}, {"userurl", true}, {"sitelog", true}}}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

} // namespace
