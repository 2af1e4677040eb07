#include "console/core/ChildInfo.h"

#include "console/core/CreateUserTable.h"
#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>

namespace {

using platform::db::Access;
using platform::db::Table;

TEST(ChildInfo, NewChildHasTheDefaultProfile) {
    console::TChildInfoRec info;
    info.id_user = 17;
    console::DefaultChildInfo(info);

    EXPECT_EQ(info.id_user, 17);
    EXPECT_EQ(info.name, "Dziecko");
    EXPECT_EQ(info.password, "");
    EXPECT_EQ(info.contentrestr, "PSVD");
    EXPECT_EQ(info.icon, 0);
    EXPECT_TRUE(info.exeblocking);
    EXPECT_FALSE(info.docblocking);
    EXPECT_FALSE(info.timerestrictions);
    EXPECT_EQ(info.daytime, 45);
    EXPECT_EQ(info.weektime, 240);
    EXPECT_EQ(info.timebegin, 8);
    EXPECT_EQ(info.timeend, 22);
}

TEST(ChildInfo, WrittenProfileReadsBackAndTheKeyIsTheTables) {
    db_test::DbSandbox sandbox(db_test::DbSandbox::Start::Shipped);
    auto db = sandbox.Open();
    console::CreateUserTable(*db);
    Table user(*db, "user", Access::ReadWrite);
    console::TChildInfoRec written;
    console::DefaultChildInfo(written);
    written.id_user = 99;
    written.name = "Zuzanna Łęcka";
    written.docblocking = true;
    written.timebegin = 7;

    for (int i = 0; i < 2; ++i) {
        user.Append();
        console::WriteChildInfo(written, user);
        user.Post();
    }

    console::TChildInfoRec read;
    console::ReadChildInfo(user, read);
    EXPECT_EQ(read.id_user, 2);
    EXPECT_EQ(read.name, "Zuzanna Łęcka");
    EXPECT_TRUE(read.docblocking);
    EXPECT_EQ(read.timebegin, 7);
    EXPECT_EQ(read.contentrestr, "PSVD");
    EXPECT_FALSE(user.FieldByName("parent").AsBoolean());
}

} // namespace
