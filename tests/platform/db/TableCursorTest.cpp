/*
 * Tests the Table cursor on a small "things" table that each test's fixture creates in an empty
 * folder. The fixture keeps the Database and one read-write Table. Add appends a row through
 * Append, the field setters and Post. Forward and Backward read every name in the current order,
 * so a test can set an index, a field list or a range and compare whole orders. The
 * DeleteWithoutScan cases reuse the same fixture and check where Delete leaves the cursor when no
 * scan has been run in that order.
 */
#include "platform/db/DatabaseError.h"
#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using platform::db::Access;
using platform::db::DatabaseError;
using platform::db::EditState;
using platform::db::ErrorCode;
using platform::db::FieldType;
using platform::db::Table;
using platform::db::TableDef;
using platform::db::Value;

// Every test gets a new, empty "things" table, so record keys start again and appended rows come
// back in a known order.
class Cursor : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = sandbox_.Open();
        db_->Connect(true);
        // The index with an empty name is the unique primary index on the AutoInc "id". idxName is
        // not unique, so two rows may share a name, as the "IndexEqualKeys" case below needs.
        db_->CreateTable(TableDef{"things",
                                  {{"id", FieldType::AutoInc, 0},
                                   {"name", FieldType::String, 20},
                                   {"parent", FieldType::Boolean, 0}},
                                  {{"", {"id"}, true}, {"idxName", {"name"}, false}}});
        table_ = std::make_unique<Table>(*db_, "things", Access::ReadWrite);
    }

    void Add(const std::string& name, bool parent = false) {
        table_->Append();
        table_->FieldByName("name").SetAsString(name);
        table_->FieldByName("parent").SetAsBoolean(parent);
        table_->Post();
    }

    // Leaves the cursor at Eof, so a test that moves on after this starts from the end of the
    // order.
    std::vector<std::string> Forward() {
        std::vector<std::string> names;
        for (table_->First(); !table_->Eof(); table_->Next())
            names.push_back(table_->FieldByName("name").AsString());
        return names;
    }

    // Walks from Last with Prior until Bof, which gives the current order reversed.
    std::vector<std::string> Backward() {
        std::vector<std::string> names;
        for (table_->Last(); !table_->Bof(); table_->Prior())
            names.push_back(table_->FieldByName("name").AsString());
        return names;
    }

    db_test::DbSandbox sandbox_{db_test::DbSandbox::Start::EmptyFolder};
    // db_ is declared before table_, so table_ is destroyed first and never outlives the Database
    // it was opened on.
    std::unique_ptr<platform::db::Database> db_;
    std::unique_ptr<Table> table_;
};

using Names = std::vector<std::string>;

// On an empty table, First sets both Eof and Bof, and RecNo is 0. Edit has no record to work on,
// so it throws.
TEST_F(Cursor, EmptyTableIsAtBothEnds) {
    table_->First();
    EXPECT_TRUE(table_->Eof());
    EXPECT_TRUE(table_->Bof());
    EXPECT_EQ(table_->RecordCount(), 0);
    EXPECT_EQ(table_->RecNo(), 0);
    EXPECT_THROW(table_->Edit(), DatabaseError);
}

// With no index set, rows come in key order, which here is the order they were appended. Passing
// an empty name to SetIndex goes back to that order.
TEST_F(Cursor, PrimaryOrderIsAppendOrderAndAnIndexReorders) {
    for (const char* name : {"cyryl", "adam", "bogna"})
        Add(name);

    EXPECT_EQ(Forward(), (Names{"cyryl", "adam", "bogna"}));
    table_->SetIndex("idxName");
    EXPECT_EQ(Forward(), (Names{"adam", "bogna", "cyryl"}));
    EXPECT_EQ(Backward(), (Names{"cyryl", "bogna", "adam"}));
    table_->SetIndex("");
    EXPECT_EQ(Forward(), (Names{"cyryl", "adam", "bogna"}));
    EXPECT_THROW(table_->SetIndex("idxMissing"), DatabaseError);
}

TEST_F(Cursor, NextOnTheLastRecordSetsEofAndStaysThere) {
    Add("adam");
    Add("bogna");
    table_->Last();
    // Last also sets Eof, so it can't be used on its own to tell whether a cursor stands on the
    // final record.
    EXPECT_TRUE(table_->Eof());
    table_->First();
    table_->Next();
    EXPECT_FALSE(table_->Eof());
    table_->Next();
    // The Next that goes past the end sets Eof but stays on "bogna", the last record, instead of
    // moving off every row.
    EXPECT_TRUE(table_->Eof());
    EXPECT_EQ(table_->FieldByName("name").AsString(), "bogna");
}

TEST_F(Cursor, DeleteLeavesTheCursorOnTheFollowingRecord) {
    // rfind with position 0 works as a starts-with test, so only names that begin with "rodzic"
    // get parent set to true.
    for (const char* name : {"rodzic1", "dziecko1", "rodzic2", "dziecko2", "dziecko3"})
        Add(name, std::string(name).rfind("rodzic", 0) == 0);

    // Keep the parents, delete the rest, as a profile reset does.
    table_->First();
    // Delete already moves the cursor to the following record, so that branch must not also call
    // Next, or every other row would be skipped.
    while (!table_->Eof()) {
        if (table_->FieldByName("parent").AsBoolean())
            table_->Next();
        else
            table_->Delete();
    }

    EXPECT_EQ(Forward(), (Names{"rodzic1", "rodzic2"}));
    table_->Last();
    // Deleting the last record puts the cursor back on the one before it, so the second Delete
    // removes "rodzic1" and the table is left empty.
    table_->Delete();
    table_->Delete();
    EXPECT_TRUE(table_->Eof());
    EXPECT_TRUE(table_->Bof());
    EXPECT_EQ(table_->RecordCount(), 0);
}

TEST_F(Cursor, CancelRestoresWhatWasThere) {
    Add("adam");
    table_->Edit();
    table_->FieldByName("name").SetAsString("zmiana");
    table_->Cancel();
    EXPECT_EQ(table_->FieldByName("name").AsString(), "adam");

    table_->Append();
    table_->FieldByName("name").SetAsString("nowy");
    EXPECT_EQ(table_->State(), EditState::Insert);
    // Cancelling an Append throws away the new record and goes back to "adam", which was current
    // before, so the count stays at 1.
    table_->Cancel();
    EXPECT_EQ(table_->FieldByName("name").AsString(), "adam");
    EXPECT_EQ(table_->RecordCount(), 1);
}

TEST_F(Cursor, MovingAwayPostsTheEditedRecord) {
    Add("adam");
    Add("bogna");
    table_->First();
    table_->Edit();
    table_->FieldByName("name").SetAsString("adela");
    // Moving away with an edit still pending posts that edit instead of losing it.
    table_->Next();
    EXPECT_EQ(Forward(), (Names{"adela", "bogna"}));
}

TEST_F(Cursor, ReadOnlyTableRefusesEveryWrite) {
    Add("adam");
    Table reader(*db_, "things", Access::ReadOnly);
    // Each pointer-to-member is called on the read-only reader, and each call must throw with
    // ErrorCode::ReadOnly. After that, the reader's current record must be unchanged.
    for (auto write : {&Table::Append, &Table::Edit, &Table::Delete}) {
        try {
            (reader.*write)();
            FAIL() << "a write was accepted";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.Code(), ErrorCode::ReadOnly);
        }
    }
    EXPECT_EQ(reader.FieldByName("name").AsString(), "adam");
}

TEST_F(Cursor, FindKeyOnAFieldListWithoutAnIndex) {
    Add("adam", true);
    Add("bogna", false);
    // No index matches this field list, and FindKey still searches on it. Passing a shorter key
    // matches only on the leading fields, so {false} finds "bogna".
    table_->SetIndexFields({"parent", "name"});

    ASSERT_TRUE(table_->FindKey({false}));
    EXPECT_EQ(table_->FieldByName("name").AsString(), "bogna");
    ASSERT_TRUE(table_->FindKey({true, "adam"}));
    // When FindKey fails, the cursor stays where it was, which is "adam" from the earlier match.
    EXPECT_FALSE(table_->FindKey({true, "bogna"}));
    EXPECT_EQ(table_->FieldByName("name").AsString(), "adam");
}

TEST_F(Cursor, EditingAKeyFieldKeepsTheScanInOrder) {
    for (const char* name : {"a", "b", "c", "d"})
        Add(name);
    table_->SetIndex("idxName");
    table_->First();
    table_->Edit();
    table_->FieldByName("name").SetAsString("e");
    table_->Post();
    // When the key of the first record changes from "a" to "e", the row moves to the end of
    // idxName. The cursor follows it to RecNo 4.
    EXPECT_EQ(table_->RecNo(), 4);
    EXPECT_EQ(Forward(), (Names{"b", "c", "d", "e"}));
}

// Delete right after FindKey or Post, when the cursor has no scan list.
struct DeleteCase {
    const char* label;
    std::vector<std::string> order; // one index name, or a field list
    // When these are empty, no range is set. Otherwise SetRange gets both bounds, in the columns
    // of the order.
    std::vector<Value> rangeFrom, rangeTo;
    std::vector<Value> key; // the record to delete; empty: a new record
    std::string next;       // where the cursor stands afterwards
    // This is the Eof value expected after the Delete.
    bool eof;
    // This is the position, counted from 1, expected in the current order after the Delete. It is
    // 0 when the order is left empty.
    int recNo;
};

// gtest uses this to print a failing parameter, and it shows only its label.
void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << c.label;
}

class DeleteWithoutScan : public Cursor, public ::testing::WithParamInterface<DeleteCase> {};

// The rows are adam (id 1, parent true), bogna (2), bogna (3), cyryl (4) with parent false, and
// dorota (5) with parent NULL.
TEST_P(DeleteWithoutScan, LeavesTheCursorOnTheFollowingRecord) {
    const DeleteCase& c = GetParam();
    Add("adam", true);
    Add("bogna");
    Add("bogna");
    Add("cyryl");
    table_->Append(); // "parent" never written: NULL, first in its order
    table_->FieldByName("name").SetAsString("dorota");
    table_->Post();
    // A single name is taken as an index, and more than one name as a field list. An empty list
    // keeps the primary order.
    if (c.order.size() == 1)
        table_->SetIndex(c.order[0]);
    else if (!c.order.empty())
        table_->SetIndexFields(c.order);
    if (!c.rangeFrom.empty())
        table_->SetRange(c.rangeFrom, c.rangeTo);
    // With no key, "ewa" is appended and then deleted straight away, so the record being deleted
    // is the one just posted.
    if (c.key.empty()) {
        table_->Append();
        table_->FieldByName("name").SetAsString("ewa");
        table_->Post();
    } else {
        ASSERT_TRUE(table_->FindKey(c.key));
    }

    table_->Delete();

    EXPECT_EQ(table_->FieldByName("name").AsString(), c.next);
    EXPECT_EQ(table_->Eof(), c.eof);
    EXPECT_EQ(table_->RecNo(), c.recNo);
}

// Example: under idxName, "IndexLast" deletes "dorota", which is fifth, so the cursor falls back
// to "cyryl" at 4 with Eof. With (parent, name), NULL sorts first, so "FieldList" sees dorota,
// bogna, bogna, cyryl, adam. Deleting cyryl at 4 leaves adam at 4. In "RangeOnly", the range holds
// only adam, so deleting it leaves an empty name and RecNo 0.
INSTANTIATE_TEST_SUITE_P(
    Orders, DeleteWithoutScan,
    ::testing::Values(
        DeleteCase{"PrimaryMiddle", {}, {}, {}, {2}, "bogna", false, 2},
        DeleteCase{"PrimaryLast", {}, {}, {}, {5}, "cyryl", true, 4},
        DeleteCase{"IndexEqualKeys", {"idxName"}, {}, {}, {"bogna"}, "bogna", false, 2},
        DeleteCase{"IndexLast", {"idxName"}, {}, {}, {"dorota"}, "cyryl", true, 4},
        DeleteCase{"RangeLast", {"idxName"}, {"bogna"}, {"cyryl"}, {"cyryl"}, "bogna", true, 2},
        DeleteCase{"RangeOnly", {"idxName"}, {"adam"}, {"adam"}, {"adam"}, "", true, 0},
        DeleteCase{"FieldList", {"parent", "name"}, {}, {}, {false, "cyryl"}, "adam", false, 4},
        DeleteCase{"NullInTheKey", {"parent", "name"}, {}, {}, {}, "bogna", false, 2}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) { return info.param.label; });

} // namespace
