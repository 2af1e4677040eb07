// The dataset helpers on tables of the real database.
#include "foundation/core/DBUtils.h"

#include "foundation/core/Exception.h"
#include "platform/db/Database.h"
#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>

namespace {

using db_test::AddVisit;
using db_test::DbSandbox;
using platform::db::Access;
using platform::db::FieldType;
using platform::db::Table;

TEST(GetIDFieldName, FindsTheOneIdFieldOrNone) {
    DbSandbox sandbox;
    auto db = sandbox.Open();
    Table sitelog(*db, "sitelog", Access::ReadOnly);
    EXPECT_EQ(foundation::GetIDFieldName(sitelog), "id_sitelog");
    Table word(*db, "word", Access::ReadOnly);
    EXPECT_EQ(foundation::GetIDFieldName(word), "");
}

TEST(GetIDFieldName, TwoIdFieldsRaise) {
    DbSandbox sandbox;
    auto db = sandbox.Open();
    db->CreateTable(
        {"grupa", {{"id_user", FieldType::Integer, 0}, {"id_group", FieldType::Integer, 0}}, {}});
    Table group(*db, "grupa", Access::ReadOnly);
    try {
        FAIL() << foundation::GetIDFieldName(group);
    } catch (const foundation::Exception& e) {
        EXPECT_STREQ(e.what(), "Dataset grupa has more than one id field!");
    }
}

TEST(GetIDValue, ReadsTheIdOfTheCurrentRecordOrRaisesWithoutOne) {
    DbSandbox sandbox;
    auto db = sandbox.Open();
    Table sitelog(*db, "sitelog", Access::ReadWrite);
    AddVisit(sitelog, 1, 39083, "a", "", false);
    int second = AddVisit(sitelog, 1, 39083, "b", "", false);
    EXPECT_EQ(foundation::GetIDValue(sitelog), second);
    Table word(*db, "word", Access::ReadOnly);
    try {
        foundation::GetIDValue(word);
        FAIL();
    } catch (const foundation::Exception& e) {
        EXPECT_STREQ(
            e.what(),
            "Internal Error with ID: ZRT31 and message: W datasecie \"word\" brak pola ID!");
    }
}

TEST(ReopenDataSet, ComesBackToItsRecordAndSeesOtherProgramsRows) {
    DbSandbox sandbox;
    auto db = sandbox.Open();
    Table sitelog(*db, "sitelog", Access::ReadWrite);
    for (const char* site : {"a", "b", "c"})
        AddVisit(sitelog, 1, 39083, site, "", false);
    sitelog.SetIndex("idx_date");
    sitelog.First();
    sitelog.Next();
    ASSERT_EQ(sitelog.FieldByName("site").AsString(), "b");
    {
        auto other = sandbox.Open();
        Table log(*other, "sitelog", Access::ReadWrite);
        AddVisit(log, 2, 39082, "z", "", false);
    }

    foundation::ReopenDataSet(sitelog);

    EXPECT_TRUE(sitelog.Active());
    EXPECT_FALSE(sitelog.ReadOnly());
    EXPECT_EQ(sitelog.IndexName(), "idx_date");
    EXPECT_EQ(sitelog.FieldByName("site").AsString(), "b");
    EXPECT_EQ(sitelog.RecNo(), 3) << "the other program's earlier day comes first";
    EXPECT_EQ(sitelog.RecordCount(), 4);
}

TEST(ReopenDataSet, RecordGoneOrTableEmptyStaysOnTheFirstPosition) {
    DbSandbox sandbox;
    auto db = sandbox.Open();
    Table sitelog(*db, "sitelog", Access::ReadWrite);
    AddVisit(sitelog, 1, 39083, "a", "", false);
    AddVisit(sitelog, 1, 39083, "b", "", false);
    db->ExecSQL("DELETE FROM sitelog WHERE site = 'b'");
    foundation::ReopenDataSet(sitelog);
    EXPECT_EQ(sitelog.FieldByName("site").AsString(), "a");

    db->ExecSQL("DELETE FROM sitelog");
    foundation::ReopenDataSet(sitelog);
    EXPECT_TRUE(sitelog.Eof());
    EXPECT_EQ(sitelog.RecNo(), 0);
}

TEST(RefreshDataSet, StaysOnTheRecordAndSeesItsNewValues) {
    DbSandbox sandbox;
    auto db = sandbox.Open();
    Table sitelog(*db, "sitelog", Access::ReadOnly);
    {
        Table log(*db, "sitelog", Access::ReadWrite);
        AddVisit(log, 1, 39083, "a", "", false);
        AddVisit(log, 1, 39083, "b", "", false);
    }
    sitelog.Last();
    auto other = sandbox.Open();
    other->ExecSQL("UPDATE sitelog SET checked = 1 WHERE site = 'b'");

    foundation::RefreshDataSet(sitelog);

    EXPECT_EQ(sitelog.FieldByName("site").AsString(), "b");
    EXPECT_TRUE(sitelog.FieldByName("checked").AsBoolean());
}

} // namespace
