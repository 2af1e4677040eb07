// The table operations the console and the agent perform, on the real schema.
#include "console/core/Schema.h"
#include "platform/db/DatabaseError.h"
#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using db_test::AddVisit;
using db_test::DbSandbox;
using platform::db::Access;
using platform::db::DatabaseError;
using platform::db::ErrorCode;
using platform::db::Table;

constexpr int kMonday = 39083; // 1 January 2007, a Monday

// Walks from the current row to Eof and leaves the table at Eof; callers position it first, here
// by SetRange.
std::vector<int> Ids(Table& table, const char* field) {
    std::vector<int> ids;
    for (; !table.Eof(); table.Next())
        ids.push_back(table.FieldByName(field).AsInteger());
    return ids;
}

void AddUrl(Table& url, const std::string& host, const std::string& path,
            const std::string& document, const std::string& category, bool allow) {
    url.Append();
    url.FieldByName("host").SetAsString(host);
    url.FieldByName("path").SetAsString(path);
    url.FieldByName("document").SetAsString(document);
    url.FieldByName("category").SetAsString(category);
    url.FieldByName("allow").SetAsBoolean(allow);
    url.Post();
}

// Three rows share the host and differ in path and document; the exact key needs all three parts
// equal, and "" is a value, not a wildcard, so ("", "b.html") matches nothing.
TEST(SchemaOperations, ExactKeyOnIdxHostTellsHostPathAndDocumentApart) {
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    auto db = sandbox.Open();
    Table url(*db, "url", Access::ReadWrite);
    AddUrl(url, "strona-testowa.pl", "/a/", "b.html", "D", false);
    AddUrl(url, "strona-testowa.pl", "", "", "P", false);
    AddUrl(url, "strona-testowa.pl", "/a/", "", "", true);
    url.SetIndex("idxHost");

    struct Case {
        const char* path;
        const char* document;
        bool found;
        const char* category;
    };
    for (Case c :
         {Case{"", "", true, "P"}, Case{"/a/", "", true, ""}, Case{"/a/", "b.html", true, "D"},
          Case{"/a/", "c.html", false, ""}, Case{"", "b.html", false, ""}}) {
        ASSERT_EQ(url.FindKey({"strona-testowa.pl", c.path, c.document}), c.found)
            << c.path << c.document;
        if (c.found) {
            EXPECT_EQ(url.FieldByName("category").AsString(), c.category);
            EXPECT_EQ(url.FieldByName("path").AsString(), c.path);
            EXPECT_EQ(url.FieldByName("document").AsString(), c.document);
        }
    }
    // This row comes from the shipped data; the same host with a trailing dot is a different key.
    ASSERT_TRUE(url.FindKey({"przyklad-zablokowany.pl", "", ""}));
    EXPECT_EQ(url.FieldByName("category").AsString(), "P");
    EXPECT_FALSE(url.FieldByName("allow").AsBoolean());
    EXPECT_FALSE(url.FindKey({"przyklad-zablokowany.pl.", "", ""}));
}

class SiteLogRanges : public ::testing::Test {
protected:
    // Eight visits in this order; ids_[i] is the id of the i-th appended visit, so child 1 on day
    // 0 is ids_ 0, 2 and 4.
    void SetUp() override {
        db_ = sandbox_.Open();
        sitelog_ = std::make_unique<Table>(*db_, "sitelog", Access::ReadWrite);
        // (child, day offset, category, checked)
        struct Visit {
            int child;
            int day;
            const char* category;
            bool checked;
        };
        for (Visit v : {Visit{1, 0, "", false}, Visit{2, 0, "P", false}, Visit{1, 0, "S", true},
                        Visit{1, 1, "V", false}, Visit{1, 0, "D", false}, Visit{2, 1, "", false},
                        Visit{1, 2, "", false}, Visit{1, 7, "P", false}})
            ids_.push_back(
                AddVisit(*sitelog_, v.child, kMonday + v.day, "adres", v.category, v.checked));
    }

    DbSandbox sandbox_;
    std::unique_ptr<platform::db::Database> db_;
    std::unique_ptr<Table> sitelog_;
    std::vector<int> ids_;
};

TEST_F(SiteLogRanges, IdxDateChildGivesOneChildsDay) {
    sitelog_->SetIndex("idx_datechild");
    // The range pins both key parts: day 0, child 1, giving the three rows above.
    sitelog_->SetRange({kMonday, 1}, {kMonday, 1});

    EXPECT_EQ(sitelog_->RecordCount(), 3);
    EXPECT_EQ(Ids(*sitelog_, "id_sitelog"), (std::vector<int>{ids_[0], ids_[2], ids_[4]}));
}

TEST_F(SiteLogRanges, IdxOnlyForbidenGivesUnseenBlockedVisitsOfEveryDay) {
    sitelog_->SetIndex("idxOnlyForbiden");
    // Child 1's visits are 0 (""), 2 ("S", checked), 3 ("V"), 4 ("D"), 6 ("") and 7 ("P");
    // forbidden and unchecked leaves 3, 4 and 7, across days 1, 0 and 7.
    sitelog_->SetRange({1, true, false}, {1, true, false});

    EXPECT_EQ(Ids(*sitelog_, "id_sitelog"), (std::vector<int>{ids_[3], ids_[4], ids_[7]}));
    // CancelRange brings back all eight rows.
    sitelog_->CancelRange();
    EXPECT_EQ(sitelog_->RecordCount(), 8);
}

TEST_F(SiteLogRanges, IdxDateRangeCoversOneWeek) {
    sitelog_->SetIndex("idx_date");
    // Days 0 to 6 take visits 0 to 6; visit 7 on day 7 falls outside.
    sitelog_->SetRange({kMonday}, {kMonday + 6});

    std::vector<int> ids = Ids(*sitelog_, "id_sitelog");
    EXPECT_EQ(ids.size(), 7u);
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).count(ids_[7]), 0u);
    // A range with no rows leaves the table at Eof at once with a count of 0.
    sitelog_->SetRange({kMonday + 10}, {kMonday + 20});
    EXPECT_TRUE(sitelog_->Eof());
    EXPECT_EQ(sitelog_->RecordCount(), 0);
}

TEST_F(SiteLogRanges, ForEachVisitsTheRangeInIndexOrderAndLeavesNoRecord) {
    sitelog_->SetIndex("idx_datechild");
    // From (day 0, child 1) to (day 1, child 2): day 0 gives child 1's 0, 2, 4 then child 2's 1;
    // day 1 gives 3 then 5; visit 6 on day 2 is outside.
    sitelog_->SetRange({kMonday, 1}, {kMonday + 1, 2});
    std::vector<int> visited;
    std::vector<std::string> categories;
    sitelog_->ForEach([&] {
        visited.push_back(sitelog_->FieldByName("id_sitelog").AsInteger());
        categories.push_back(sitelog_->FieldByName("category").AsString());
    });

    // Day, then child, then the order of appending.
    EXPECT_EQ(visited, (std::vector<int>{ids_[0], ids_[2], ids_[4], ids_[1], ids_[3], ids_[5]}));
    EXPECT_EQ(categories, (std::vector<std::string>{"", "S", "D", "P", "V", ""}));
    // ForEach ends past the last row with no current record, shown by RecNo 0; First brings the
    // range's first row back.
    EXPECT_TRUE(sitelog_->Eof());
    EXPECT_EQ(sitelog_->RecNo(), 0);
    sitelog_->First();
    EXPECT_EQ(sitelog_->FieldByName("id_sitelog").AsInteger(), ids_[0]);
}

TEST_F(SiteLogRanges, ForEachStopsAtTheVisitorsException) {
    int visits = 0;
    // The visitor's exception leaves ForEach after the third row and reaches the caller unchanged.
    EXPECT_THROW(sitelog_->ForEach([&] {
        if (++visits == 3)
            throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(visits, 3);
    EXPECT_TRUE(sitelog_->Eof());
    // The statement was given back: a second walk sees every row.
    visits = 0;
    sitelog_->ForEach([&] { ++visits; });
    EXPECT_EQ(visits, 8);
}

TEST_F(SiteLogRanges, RecordNumberStillFindsTheRowAfterMoreAppends) {
    // A second connection appends to the same table between this table's appends.
    auto console = sandbox_.Open();
    Table writer(*console, "sitelog", Access::ReadWrite);
    int id = AddVisit(*sitelog_, 3, kMonday, "http://strona.pl/?q=x", "", false);
    const int recNo = sitelog_->RecNo();
    // Eight setup visits plus this one make it record 9.
    EXPECT_EQ(recNo, 9);
    for (int i = 0; i < 5; ++i) {
        AddVisit(*sitelog_, 3, kMonday, "kolejna", "", false);
        AddVisit(writer, 4, kMonday, "z innego polaczenia", "", false);
    }

    // Refresh comes before GoTo so the number is looked up in the table as both connections left
    // it.
    sitelog_->Refresh();
    ASSERT_TRUE(sitelog_->GoTo(recNo));
    EXPECT_EQ(sitelog_->FieldByName("id_sitelog").AsInteger(), id);
    sitelog_->Edit();
    sitelog_->FieldByName("category").SetAsString("P");
    sitelog_->FieldByName("forbiden").SetAsBoolean(true);
    sitelog_->Post();
    // The change is flushed before a new connection reads the row.
    sitelog_->FlushBuffers();

    auto agent = sandbox_.Open();
    Table reader(*agent, "sitelog", Access::ReadOnly);
    ASSERT_TRUE(reader.GoTo(recNo));
    EXPECT_EQ(reader.FieldByName("site").AsString(), "http://strona.pl/?q=x");
    EXPECT_TRUE(reader.FieldByName("forbiden").AsBoolean());
    // Record numbers run from 1 to RecordCount; 0 and one past the end are not found.
    EXPECT_FALSE(reader.GoTo(0));
    EXPECT_FALSE(reader.GoTo(reader.RecordCount() + 1));
}

TEST(SchemaOperations, RollbackLeavesEveryTableAsItWas) {
    // The default sandbox has the empty schema, which includes the user table.
    DbSandbox sandbox;
    auto db = sandbox.Open();
    Table userurl(*db, "userurl", Access::ReadWrite);
    Table user(*db, "user", Access::ReadWrite);
    user.Append();
    user.FieldByName("name").SetAsString("Rodzic");
    user.FieldByName("password").SetAsString("stare");
    user.FieldByName("parent").SetAsBoolean(true);
    user.Post();
    AddUrl(userurl, "a.pl", "", "", "P", false);

    db->StartTransaction();
    AddUrl(userurl, "b.pl", "", "", "S", false);
    userurl.First();
    userurl.Delete();
    user.Edit();
    user.FieldByName("password").SetAsString("nowe");
    user.Post();
    // A transaction cannot be started while one is open.
    EXPECT_THROW(db->StartTransaction(), DatabaseError);
    db->Rollback();

    // The user row reads the old password again without being re-read.
    EXPECT_EQ(user.FieldByName("password").AsString(), "stare");
    userurl.First();
    EXPECT_EQ(userurl.RecordCount(), 1);
    EXPECT_EQ(userurl.FieldByName("host").AsString(), "a.pl");
    auto agent = sandbox.Open();
    Table other(*agent, "user", Access::ReadOnly);
    EXPECT_EQ(other.FieldByName("password").AsString(), "stare");
    // After the rollback no transaction is open, so both Rollback and Commit are refused.
    EXPECT_THROW(db->Rollback(), DatabaseError);
    EXPECT_THROW(db->Commit(), DatabaseError);
}

TEST(SchemaOperations, CommittedTransactionReachesOtherConnections) {
    DbSandbox sandbox;
    auto db = sandbox.Open();
    Table userurl(*db, "userurl", Access::ReadWrite);
    db->StartTransaction();
    AddUrl(userurl, "a.pl", "", "", "P", false);
    AddUrl(userurl, "b.pl", "/x/", "", "", true);
    db->Commit(true);

    auto agent = sandbox.Open();
    Table other(*agent, "userurl", Access::ReadOnly);
    // The second connection opens after the commit and sees both rows.
    EXPECT_EQ(other.RecordCount(), 2);
}

TEST(SchemaOperations, AllowListsAreRangesOnAFieldList) {
    DbSandbox sandbox;
    auto db = sandbox.Open();
    Table userurl(*db, "userurl", Access::ReadWrite);
    AddUrl(userurl, "zly.pl", "", "", "P", false);
    AddUrl(userurl, "dobry.pl", "", "", "", true);
    AddUrl(userurl, "gorszy.pl", "", "", "V", false);
    Table send(*db, "userurl", Access::ReadOnly);
    send.First();
    EXPECT_FALSE(send.FieldByName("send").AsBoolean());
    // The send field was never written: it is null and reads as false.
    EXPECT_TRUE(send.FieldByName("send").IsNull());

    // An index built from a field list, with no named index; with range false the blocked hosts
    // come in the order they were appended.
    userurl.SetIndexFields({"allow"});
    userurl.SetRange({false}, {false});
    std::vector<std::string> blocked;
    for (; !userurl.Eof(); userurl.Next())
        blocked.push_back(userurl.FieldByName("host").AsString());
    EXPECT_EQ(blocked, (std::vector<std::string>{"zly.pl", "gorszy.pl"}));
    userurl.SetRange({true}, {true});
    EXPECT_EQ(userurl.RecordCount(), 1);
    EXPECT_EQ(userurl.FieldByName("host").AsString(), "dobry.pl");
}

TEST(SchemaOperations, SqlParametersAreBoundNeverSpliced) {
    DbSandbox sandbox;
    auto db = sandbox.Open();
    {
        Table sitelog(*db, "sitelog", Access::ReadWrite);
        AddVisit(sitelog, 1, kMonday, "a", "P", false);
        AddVisit(sitelog, 2, kMonday, "b", "P", false);
        AddVisit(sitelog, 1, kMonday, "c", "", false);
    }
    const std::string update =
        "UPDATE sitelog SET checked = 1 WHERE (user_id = ?) AND (forbiden = 1) ";

    // The text is bound as one value, so "1 OR 1=1" matches no user_id and changes 0 rows; user 1
    // then matches only visit "a", since "b" is user 2 and "c" has no category.
    EXPECT_EQ(db->ExecSQL(update, {"1 OR 1=1"}), 0);
    EXPECT_EQ(db->ExecSQL(update, {1}), 1);

    auto result = db->Query("SELECT user_id, site FROM sitelog WHERE checked = ?", {true});
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0][result.Column("site")].Text(), "a");
    EXPECT_THROW(db->ExecSQL("UPDATE nothing SET x = 1"), DatabaseError);
    // Two statements in one call are refused; the count of 3 afterwards shows the DELETE never
    // ran.
    EXPECT_THROW(db->ExecSQL("UPDATE sitelog SET checked = 0; DELETE FROM sitelog"), DatabaseError);
    EXPECT_EQ(db->TableRecordCount("sitelog"), 3);
}

TEST(SchemaOperations, WordTableRefusesADuplicateKeyAndListsInKeyOrder) {
    DbSandbox sandbox;
    auto db = sandbox.Open();
    Table word(*db, "word", Access::ReadWrite);
    // The words are appended out of key order, so the listing below shows the key's order.
    for (const char* w : {"żmija", "bomba", "amfa"}) {
        word.Append();
        word.FieldByName("word").SetAsString(w);
        word.FieldByName("category").SetAsString("V");
        word.Post();
    }
    word.Append();
    word.FieldByName("word").SetAsString("bomba");
    try {
        word.Post();
        FAIL() << "duplicate key accepted";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Code(), ErrorCode::KeyViolation);
        EXPECT_EQ(e.TableName(), "word");
    }
    // Cancel drops the refused row before the table is walked.
    word.Cancel();

    std::vector<std::string> words;
    for (word.First(); !word.Eof(); word.Next())
        words.push_back(word.FieldByName("word").AsString());
    EXPECT_EQ(words, (std::vector<std::string>{"amfa", "bomba", "żmija"}));
}

TEST(ShippedDatabase, HoldsTheSchemaAndRealData) {
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    auto db = sandbox.Open();

    // Every shipped table definition must match the stored fields and indexes.
    for (const auto& def : console::ShippedTableDefs()) {
        auto stored = db->ReadTableDef(def.name);
        EXPECT_EQ(stored.fields, def.fields) << def.name;
        EXPECT_EQ(stored.indexes, def.indexes) << def.name;
    }
    // The shipped file has no user table; EmptySchema makes it with CreateUserTable.
    EXPECT_FALSE(db->TableExists("user"));
    EXPECT_EQ(db->TableRecordCount("nettime"), 0);
    EXPECT_EQ(db->TableRecordCount("sitelog"), 0);
    EXPECT_GE(db->TableRecordCount("url"), 300);

    Table word(*db, "word", Access::ReadOnly);
    std::set<std::string> categories;
    for (word.First(); !word.Eof(); word.Next())
        categories.insert(word.FieldByName("category").AsString());
    EXPECT_EQ(categories, (std::set<std::string>{"D", "P", "S", "V"}));
    EXPECT_GE(word.RecordCount(), 300);

    Table version(*db, "version", Access::ReadOnly);
    ASSERT_EQ(version.RecordCount(), 1);
    // The version table holds one row, so Last reads that row.
    version.Last();
    EXPECT_EQ(version.FieldByName("num").AsString(), "1.0");
    EXPECT_EQ(version.FieldByName("date").AsDateTime(), 0.0);
    EXPECT_TRUE(version.FieldByName("success").AsBoolean());
}

TEST(ShippedDatabase, DictionaryCaptionsEveryTableAndField) {
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    auto db = sandbox.Open();
    Table appdict(*db, "appdict", Access::ReadOnly);
    std::set<std::string> captioned;
    for (appdict.First(); !appdict.Eof(); appdict.Next()) {
        EXPECT_FALSE(appdict.FieldByName("caption").IsNull());
        captioned.insert(appdict.FieldByName("type").AsString() + ":" +
                         appdict.FieldByName("table").AsString() + "." +
                         appdict.FieldByName("field").AsString());
    }
    // Captions are expected for every shipped table and the user table, each as "T:table." plus
    // one "F:table.field" per field.
    auto defs = console::ShippedTableDefs();
    defs.push_back(console::UserTableDef());
    std::set<std::string> expected;
    for (const auto& def : defs) {
        expected.insert("T:" + def.name + ".");
        for (const auto& field : def.fields)
            expected.insert("F:" + def.name + "." + field.name);
    }
    EXPECT_EQ(captioned, expected);
}

} // namespace
