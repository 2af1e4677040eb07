#include "console/core/ChildInfo.h"

#include "console/core/CreateUserTable.h"
#include "platform/db/DatabaseError.h"
#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <vector>

namespace {

using platform::db::Access;
using platform::db::Table;

// Appends one user row and returns its id.
int AddUserWithDefaults(Table& user, const std::string& name, bool parent) {
    console::TChildInfoRec info;
    console::DefaultChildInfo(info);
    info.name = name;
    user.Append();
    console::WriteChildInfo(info, user);
    user.FieldByName("parent").SetAsBoolean(parent);
    user.Post();
    return user.FieldByName("id_user").AsInteger();
}

struct UserRow {
    std::string name;
    bool parent;
    bool operator==(const UserRow&) const = default;
};

std::vector<UserRow> UserRows(platform::db::Database& db) {
    Table user(db, "user", Access::ReadOnly);
    std::vector<UserRow> rows;
    for (user.First(); !user.Eof(); user.Next())
        rows.push_back(
            {user.FieldByName("name").AsString(), user.FieldByName("parent").AsBoolean()});
    return rows;
}

console::TChildInfoRec NothingLikeTheDefaults() {
    return {.id_user = 0,
            .name = "Zuzanna Łęcka",
            .password = "hash$abc",
            .contentrestr = "SV",
            .icon = 7,
            .exeblocking = false,
            .docblocking = true,
            .timerestrictions = true,
            .daytime = 90,
            .weektime = 600,
            .timebegin = 6,
            .timeend = 21};
}

class ChildProfiles : public testing::Test {
protected:
    db_test::DbSandbox sandbox_{db_test::DbSandbox::Start::EmptySchema};
    std::unique_ptr<platform::db::Database> db_ = sandbox_.Open();
};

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

TEST_F(ChildProfiles, EveryFieldSurvivesTheFileAndAnEdit) {
    int id = 0;
    {
        Table user(*db_, "user", Access::ReadWrite);
        id = AddUserWithDefaults(user, "Dziecko", false);
        user.Edit();
        console::WriteChildInfo(NothingLikeTheDefaults(), user);
        user.Post();
    }
    db_->Disconnect();

    auto again = sandbox_.Open();
    Table user(*again, "user", Access::ReadOnly);
    ASSERT_TRUE(user.FindKey({id}));
    console::TChildInfoRec read;
    console::ReadChildInfo(user, read);
    console::TChildInfoRec expected = NothingLikeTheDefaults();
    expected.id_user = id;
    EXPECT_EQ(read, expected);
    EXPECT_FALSE(user.FieldByName("parent").AsBoolean()) << "a profile never writes parent";
}

TEST_F(ChildProfiles, NameIsCutToTheFieldsCharactersNotBytes) {
    Table user(*db_, "user", Access::ReadWrite);
    console::TChildInfoRec info;
    console::DefaultChildInfo(info);
    info.name.clear();
    for (int i = 0; i < 60; ++i)
        info.name += "ł";
    user.Append();
    console::WriteChildInfo(info, user);
    user.Post();

    console::TChildInfoRec read;
    console::ReadChildInfo(user, read);
    EXPECT_EQ(read.name, info.name.substr(0, 50 * 2)) << "50 characters of two bytes each";
}

TEST_F(ChildProfiles, ResetKeepsTheParentsAndLeavesOneNewChild) {
    std::set<int> oldIds;
    {
        Table user(*db_, "user", Access::ReadWrite);
        // Children first and last, so deleting moves onto both kinds of row.
        for (auto [name, parent] : std::vector<std::pair<std::string, bool>>{
                 {"Ala", false}, {"Mama", true}, {"Ola", false}, {"Tata", true}, {"Ela", false}})
            oldIds.insert(AddUserWithDefaults(user, name, parent));
    }

    console::ResetChildProfiles(*db_);

    EXPECT_EQ(UserRows(*db_),
              (std::vector<UserRow>{{"Mama", true}, {"Tata", true}, {"Dziecko", false}}));
    Table user(*db_, "user", Access::ReadOnly);
    user.Last();
    console::TChildInfoRec child, defaults;
    console::ReadChildInfo(user, child);
    console::DefaultChildInfo(defaults);
    defaults.id_user = child.id_user;
    EXPECT_EQ(child, defaults);
    EXPECT_GT(child.id_user, *oldIds.rbegin()) << "the new child takes a new id, none is reused";
}

TEST_F(ChildProfiles, ResetOfATableWithoutRowsAddsTheChild) {
    console::ResetChildProfiles(*db_);
    EXPECT_EQ(UserRows(*db_), (std::vector<UserRow>{{"Dziecko", false}}));
}

TEST_F(ChildProfiles, ResetOfAHeldTableFailsAndLeavesNoTransaction) {
    {
        Table user(*db_, "user", Access::ReadWrite);
        AddUserWithDefaults(user, "Mama", true);
        AddUserWithDefaults(user, "Ala", false);
    }
    // Someone else holds the table exclusively: the reset cannot open it.
    auto other = sandbox_.Open();
    Table held(*other, "user", Access::ReadWrite, true);

    EXPECT_THROW(console::ResetChildProfiles(*db_), platform::db::DatabaseError);
    EXPECT_FALSE(db_->InTransaction());
    held.Close();
    EXPECT_EQ(UserRows(*db_), (std::vector<UserRow>{{"Mama", true}, {"Ala", false}}));
}

TEST_F(ChildProfiles, LocateParentAndUserExists) {
    Table user(*db_, "user", Access::ReadWrite);
    int child = AddUserWithDefaults(user, "Ala", false);
    EXPECT_FALSE(console::LocateParent(user));
    EXPECT_TRUE(user.Eof());

    int parent = AddUserWithDefaults(user, "Mama", true);
    AddUserWithDefaults(user, "Tata", true);
    ASSERT_TRUE(console::LocateParent(user));
    EXPECT_EQ(user.FieldByName("id_user").AsInteger(), parent) << "the first parent";

    EXPECT_TRUE(console::UserExists(*db_, child));
    EXPECT_TRUE(console::UserExists(*db_, parent));
    EXPECT_FALSE(console::UserExists(*db_, parent + 10));
}

// One-child mode counts children only: a second parent changes nothing.
TEST_F(ChildProfiles, OneChildModeCountsChildrenNotParents) {
    struct Case {
        int parents;
        int children;
        bool oneChildMode;
    };
    for (const Case& c : {Case{1, 0, true}, Case{1, 1, true}, Case{2, 1, true}, Case{3, 1, true},
                          Case{1, 2, false}, Case{2, 2, false}}) {
        db_->ExecSQL("DELETE FROM user");
        Table user(*db_, "user", Access::ReadWrite);
        int child = -1;
        for (int i = 0; i < c.parents; ++i)
            AddUserWithDefaults(user, "Rodzic" + std::to_string(i), true);
        for (int i = 0; i < c.children; ++i)
            child = AddUserWithDefaults(user, "Dziecko" + std::to_string(i), false);

        auto single = console::DetectSingleChild(*db_);

        ASSERT_TRUE(single);
        EXPECT_EQ(console::ChildCount(*db_), c.children);
        EXPECT_EQ(single->oneChildMode, c.oneChildMode) << c.parents << "+" << c.children;
        EXPECT_EQ(single->childId, c.oneChildMode ? child : -1) << c.parents << "+" << c.children;
    }
}

TEST(ChildInfo, NoUserTableChangesNothing) {
    db_test::DbSandbox sandbox(db_test::DbSandbox::Start::Shipped);
    auto db = sandbox.Open();
    ASSERT_FALSE(db->TableExists("user"));
    EXPECT_FALSE(console::DetectSingleChild(*db));
    EXPECT_FALSE(db->TableExists("user")) << "looking creates nothing";
}

TEST_F(ChildProfiles, DeactivateWarningsMarksOnlyTheChildsBlockedVisits) {
    Table sitelog(*db_, "sitelog", Access::ReadWrite);
    struct Visit {
        int user;
        std::string category; // "" is an allowed visit
        bool checkedAfter;
    };
    const std::vector<Visit> visits = {
        {3, "P", true}, {3, "", false}, {4, "P", false}, {3, "SV", true}};
    std::vector<int> ids;
    for (const auto& v : visits)
        ids.push_back(db_test::AddVisit(sitelog, v.user, 45000, "a.example", v.category, false));

    console::DeactivateWarnings(*db_, 3);

    sitelog.Refresh();
    for (std::size_t i = 0; i < visits.size(); ++i) {
        ASSERT_TRUE(sitelog.FindKey({ids[i]}));
        EXPECT_EQ(sitelog.FieldByName("checked").AsBoolean(), visits[i].checkedAfter)
            << "visit " << i;
    }
}

TEST(ChildInfo, EmergencyPasswordIsThreeGroupsOfThreeDigits) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string code = console::NewEmergencyPassword();
        EXPECT_TRUE(std::regex_match(code, std::regex("[0-9]{3}-[0-9]{3}-[0-9]{3}"))) << code;
        seen.insert(code);
    }
    EXPECT_GT(seen.size(), 15u) << "random, not a fixed code";
}

} // namespace
