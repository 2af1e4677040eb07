// Changing a table's structure and repairing a damaged table keep the rows.
#include "platform/db/DatabaseError.h"
#include "tests/platform/db/DbTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using db_test::AddVisit;
using db_test::DbSandbox;
using platform::db::Access;
using platform::db::DatabaseError;
using platform::db::ErrorCode;
using platform::db::FieldDef;
using platform::db::FieldType;
using platform::db::Table;

// This is the base value of the visit date column. The Repair fixture adds i % 7 to it, so its
// rows fall on seven different days.
constexpr int kDay = 39083;
// The size used to turn a page number into a file offset. The damage helpers assume the database
// file uses this size.
constexpr int kPageSize = 1024; // SQLCipher's page

// Five visits get keys 1 to 5. Deleting the last one leaves 4 rows. Adding a field then rebuilds
// the table, and it must keep the rows, the indexes and the key counter.
TEST(Structure, AddFieldInTheMiddleKeepsRowsAndTheNextKey) {
    DbSandbox sandbox;
    auto db = sandbox.Open();
    {
        Table sitelog(*db, "sitelog", Access::ReadWrite);
        for (int i = 0; i < 5; ++i)
            AddVisit(sitelog, i, kDay + i, "strona" + std::to_string(i), i % 2 ? "P" : "", false);
        sitelog.Last();
        sitelog.Delete(); // the next key must still not reuse 5
    }

    // Position 2 makes "note" the third field, so every field after it moves one place along.
    db->AddField("sitelog", {"note", FieldType::String, 10}, 2);

    auto def = db->ReadTableDef("sitelog");
    // Nine fields after the insert means sitelog had eight before it.
    ASSERT_EQ(def.fields.size(), 9u);
    EXPECT_EQ(def.fields[2], (FieldDef{"note", FieldType::String, 10}));
    // An index over three fields must come through the rebuild with all three.
    EXPECT_EQ(def.FindIndex("idxOnlyForbiden")->fields.size(), 3u);
    Table sitelog(*db, "sitelog", Access::ReadWrite);
    EXPECT_EQ(sitelog.RecordCount(), 4);
    int i = 0;
    for (sitelog.First(); !sitelog.Eof(); sitelog.Next(), ++i) {
        // The rows are read in key order, so the ids are 1 to 4. Id 5 was deleted before the
        // change.
        EXPECT_EQ(sitelog.FieldByName("id_sitelog").AsInteger(), i + 1);
        EXPECT_EQ(sitelog.FieldByName("site").AsString(), "strona" + std::to_string(i));
        // Rows added with "P" for odd i read back with forbiden set to true.
        EXPECT_EQ(sitelog.FieldByName("forbiden").AsBoolean(), i % 2 == 1);
        // Rows that existed before the change get NULL in the new field.
        EXPECT_TRUE(sitelog.FieldByName("note").IsNull());
    }
    // The next key is 6, not 5. The counter survives both the delete and the rebuild.
    EXPECT_EQ(AddVisit(sitelog, 9, kDay, "nowa", "", false), 6);
    // A name that is already in the table is refused, even with a different type.
    EXPECT_THROW(db->AddField("sitelog", {"note", FieldType::Integer, 0}), DatabaseError);
}

// Overwrites the middle of a page; SQLCipher's page check then refuses it.
void DamagePage(DbSandbox& sandbox, int page) {
    // O_WRONLY without O_TRUNC changes only the bytes that are written. The rest of the file stays
    // as it was.
    int fd = ::open(sandbox.DbFile().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string garbage(200, '\x5a');
    // Pages are numbered from 1. Page p starts at (p - 1) * 1024, so page 3 gets the 200 bytes at
    // offsets 2348 to 2547.
    ASSERT_EQ(::pwrite(fd, garbage.data(), garbage.size(), (page - 1) * kPageSize + 300),
              static_cast<ssize_t>(garbage.size()));
    ::close(fd);
}

// Damages the first page of an index or table b-tree.
void DamagePageOf(DbSandbox& sandbox, const std::string& sqlName) {
    // The root page is looked up through a connection of its own, which the block closes before
    // the file is changed.
    int page = 0;
    {
        auto db = sandbox.Open();
        // sqlite_master holds the root page of each table and index under its SQL name, such as
        // "sitelog$idx_datechild".
        auto result = db->Query("SELECT rootpage FROM sqlite_master WHERE name = ?", {sqlName});
        // Exactly one row must come back, or the name is not in the file.
        ASSERT_EQ(result.rows.size(), 1u);
        page = static_cast<int>(result.rows[0][0].Integer());
    }
    DamagePage(sandbox, page);
}

// Returns the id of each row whose idx_datechild key equals (day, child), in index order. Equal
// lower and upper bounds make the range an exact match. The cursor is left on that index and
// range.
std::vector<int> DayOfChild(Table& sitelog, int day, int child) {
    sitelog.SetIndex("idx_datechild");
    sitelog.SetRange({day, child}, {day, child});
    std::vector<int> ids;
    for (; !sitelog.Eof(); sitelog.Next())
        ids.push_back(sitelog.FieldByName("id_sitelog").AsInteger());
    return ids;
}

// Each test starts with 400 visits: child i % 4, day kDay + i % 7, and "P" for every fifth row.
class Repair : public ::testing::Test {
protected:
    void SetUp() override {
        auto db = sandbox_.Open();
        Table sitelog(*db, "sitelog", Access::ReadWrite);
        // One transaction for all 400 appends.
        db->StartTransaction();
        for (int i = 0; i < 400; ++i) {
            int id =
                AddVisit(sitelog, i % 4, kDay + i % 7, "http://strona" + std::to_string(i) + ".pl/",
                         i % 5 ? "" : "P", false);
            // This keeps child 1 on day kDay + 3, meaning i % 4 == 1 and i % 7 == 3. That holds
            // for i = 17, 45, ..., 381, which is 14 rows.
            if (i % 4 == 1 && i % 7 == 3)
                expected_.push_back(id);
        }
        db->Commit();
    }

    DbSandbox sandbox_;
    std::vector<int> expected_;
};

TEST_F(Repair, DamagedIndexIsReportedAndRebuiltWithEveryRow) {
    // Damaging the root page of idx_datechild leaves the table rows themselves readable.
    DamagePageOf(sandbox_, "sitelog$idx_datechild");
    auto db = sandbox_.Open();
    Table sitelog(*db, "sitelog", Access::ReadWrite);
    try {
        // The error must name the table. Depending on where the check fails, the code may be
        // Damaged or Unreadable.
        DayOfChild(sitelog, kDay + 3, 1);
        FAIL() << "the damaged index was read";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.TableName(), "sitelog");
        EXPECT_TRUE(e.Code() == ErrorCode::Damaged || e.Code() == ErrorCode::Unreadable)
            << e.what();
    }
    // The table is closed before the repair and opened again after it.
    sitelog.Close();

    db->RepairTable("sitelog");

    sitelog.Open();
    EXPECT_EQ(sitelog.RecordCount(), 400);
    EXPECT_EQ(DayOfChild(sitelog, kDay + 3, 1), expected_);
    // Key 401 shows that the key counter continues after the 400 repaired rows.
    EXPECT_EQ(AddVisit(sitelog, 1, kDay, "po naprawie", "", false), 401);
    auto check = db->Query("PRAGMA integrity_check");
    ASSERT_EQ(check.rows.size(), 1u);
    EXPECT_EQ(check.rows[0][0].Text(), "ok");
}

TEST(RepairTablePage, RowsBeforeAndBehindADamagedPageAreKept) {
    DbSandbox sandbox;
    {
        auto db = sandbox.Open();
        Table version(*db, "version", Access::ReadWrite);
        db->StartTransaction();
        for (int i = 0; i < 400; ++i) {
            version.Append();
            version.FieldByName("num").SetAsString(std::to_string(i));
            // A log of more than 150 bytes spreads the 400 rows over many pages, so damaging one
            // page loses only some of them.
            version.FieldByName("log").SetAsString(std::string(150, 'x') + std::to_string(i));
            version.Post();
        }
        db->Commit();
    }
    // The number of pages is the file size divided by the page size. Page pages - 5 lies near the
    // end of the table.
    const auto pages = static_cast<int>(db_test::ReadFile(sandbox.DbFile()).size() / kPageSize);
    DamagePage(sandbox, pages - 5);
    auto db = sandbox.Open();
    try {
        Table version(*db, "version", Access::ReadOnly);
        FAIL() << "the damaged table opened";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.TableName(), "version");
    }

    db->RepairTable("version");

    Table version(*db, "version", Access::ReadOnly);
    // The rows on the damaged page are lost, and every other row is kept.
    EXPECT_GT(version.RecordCount(), 350);
    EXPECT_LT(version.RecordCount(), 400);
    EXPECT_EQ(version.FieldByName("num").AsString(), "0");
    // Each row that survives must still have its own log, that is, 150 'x' followed by its num.
    for (; !version.Eof(); version.Next()) {
        std::string num = version.FieldByName("num").AsString();
        EXPECT_EQ(version.FieldByName("log").AsString(), std::string(150, 'x') + num);
    }
    // After the loop, the cursor stays on the last record. Finding "399" there shows that the rows
    // after the damaged page were kept.
    EXPECT_EQ(version.FieldByName("num").AsString(), "399");
    EXPECT_EQ(db->Query("PRAGMA integrity_check").rows[0][0].Text(), "ok");
}

TEST_F(Repair, IntactTableKeepsItsRows) {
    auto db = sandbox_.Open();
    db->RepairTable("sitelog");
    Table sitelog(*db, "sitelog", Access::ReadOnly);
    EXPECT_EQ(sitelog.RecordCount(), 400);
    EXPECT_EQ(DayOfChild(sitelog, kDay + 3, 1), expected_);
}

// The whole-file check is kept between the repairs of several tables; a
// write by another program since makes the next repair check again.
TEST_F(Repair, DamageAfterAnEarlierRepairIsFoundOnceAnotherProgramWrote) {
    auto db = sandbox_.Open();
    std::vector<int> progress;
    // Progress is reported as percentages, here 0, 50 and then 100.
    db->RepairTable("sitelog", [&](int percent) { progress.push_back(percent); });
    EXPECT_EQ(progress, (std::vector<int>{0, 50, 100}));
    // Repairing a second table uses the whole-file check kept from the first repair.
    db->RepairTable("nettime");
    DamagePageOf(sandbox_, "sitelog$idx_datechild");
    {
        // A write from another connection, even to an unrelated table, forces the next repair to
        // check the whole file again. That is how it finds the new damage.
        auto other = sandbox_.Open();
        other->ExecSQL("INSERT INTO word (word, category) VALUES ('nowe', 'P')");
    }

    db->RepairTable("sitelog");

    Table sitelog(*db, "sitelog", Access::ReadOnly);
    EXPECT_EQ(sitelog.RecordCount(), 400);
    EXPECT_EQ(DayOfChild(sitelog, kDay + 3, 1), expected_);
    EXPECT_EQ(db->Query("PRAGMA integrity_check").rows[0][0].Text(), "ok");
    // The row written by the other connection survives the repair.
    EXPECT_EQ(db->TableRecordCount("word"), 1);
}

TEST_F(Repair, IsRefusedWhileAnotherProgramHasTheDatabase) {
    auto agent = sandbox_.Open();
    // Another connection that merely holds a table open read-only is enough to block a repair.
    Table held(*agent, "nettime", Access::ReadOnly);
    auto console = sandbox_.Open();
    try {
        console->RepairTable("sitelog");
        FAIL() << "repaired under another program";
    } catch (const DatabaseError& e) {
        // The refusal has the Locked code and names the table being repaired.
        EXPECT_EQ(e.Code(), ErrorCode::Locked);
        EXPECT_EQ(e.TableName(), "sitelog");
    }
    // Once that connection lets go, the same repair goes ahead.
    agent->Disconnect();
    console->RepairTable("sitelog");
}

} // namespace
