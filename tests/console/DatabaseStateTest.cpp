/*
 * Checks how console::DatabaseState classifies a database by whether table user exists, whether it
 * has the damagepass field and whether sitelog holds a visit. It also checks how
 * console::CreateUserTable creates or restructures table user. Each test opens a DbSandbox, seeds
 * it through the platform::db API and then calls the function under test. The Shipped start
 * already has sitelog, while EmptyFolder starts with no database file. The old layout is derived
 * from the current definition, so the two cannot drift apart.
 */
#include "console/core/DatabaseState.h"

#include "console/core/CreateUserTable.h"
#include "console/core/Schema.h"
#include "platform/db/DatabaseError.h"
#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>

namespace {

using console::TDatabaseState;
using db_test::AddVisit;
using db_test::DbSandbox;
using platform::db::Access;
using platform::db::DatabaseError;
using platform::db::ErrorCode;
using platform::db::FieldType;
using platform::db::Table;
using platform::db::TableDef;

// Table user as it was before damagepass existed.
TableDef OldUserTableDef() {
    // The old layout is copied from the current one, so fields other than damagepass always match
    // what CreateUserTable expects.
    TableDef def = console::UserTableDef();
    // Index 3 assumes damagepass is the fourth field of UserTableDef. If that order changes, a
    // different field is removed and the old-format cases test the wrong layout.
    def.fields.erase(def.fields.begin() + 3);
    return def;
}

// Sets only name, password, parent, contentrestr and daytime, which the old layout has. Parents
// get a non-empty password value and children an empty one, so the migration test can tell the two
// apart.
void AddUserRow(Table& user, const std::string& name, bool parent) {
    user.Append();
    user.FieldByName("name").SetAsString(name);
    user.FieldByName("password").SetAsString(parent ? "hash-" + name : "");
    user.FieldByName("parent").SetAsBoolean(parent);
    user.FieldByName("contentrestr").SetAsString("PS");
    user.FieldByName("daytime").SetAsInteger(30);
    user.Post();
}

// One row of the state table: which of the user table, its old layout and a sitelog visit are
// present, and the state expected for them.
struct StateCase {
    const char* name;
    bool userTable;
    bool oldFormat;
    bool visits;
    TDatabaseState state;

    // Makes gtest name the failing case in its messages instead of printing the struct's bytes.
    friend void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }
};

class DatabaseStateOf : public ::testing::TestWithParam<StateCase> {};

TEST_P(DatabaseStateOf, FollowsTheUserTableAndTheVisitLog) {
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    auto db = sandbox.Open();
    // oldFormat is read only when userTable is set.
    if (GetParam().userTable)
        db->CreateTable(GetParam().oldFormat ? OldUserTableDef() : console::UserTableDef());
    // A visit is what turns a missing user table from dbsNew into dbsDamaged, as the first two
    // cases show.
    if (GetParam().visits) {
        Table sitelog(*db, "sitelog", Access::ReadWrite);
        AddVisit(sitelog, 1, 39083, "adres", "", false);
    }

    EXPECT_EQ(console::DatabaseState(*db), GetParam().state);
}

// No user table and no visits gives new, visits without a user table give damaged, the layout
// without damagepass gives old format even with visits, and the current layout gives intact.
INSTANTIATE_TEST_SUITE_P(
    States, DatabaseStateOf,
    ::testing::Values(StateCase{"fresh installation", false, false, false, console::dbsNew},
                      StateCase{"user deleted", false, false, true, console::dbsDamaged},
                      StateCase{"old user table", true, true, true, console::dbsOldFormat},
                      StateCase{"current user table", true, false, false, console::dbsIntact}));

// A missing database file is not reported as a new installation: DatabaseState throws
// DatabaseError.
TEST(DatabaseState, MissingDatabaseFileIsAnError) {
    DbSandbox sandbox(DbSandbox::Start::EmptyFolder);
    auto db = sandbox.Open();
    EXPECT_THROW(console::DatabaseState(*db), DatabaseError);
}

// Besides the layout and an empty table, the test opens the same sandbox with another password and
// expects reading the table to fail. This shows the table is encrypted under the password Open
// uses by default.
TEST(CreateUserTable, FirstStartCreatesAnEmptyEncryptedTableOfFourteenFields) {
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    auto db = sandbox.Open();

    console::CreateUserTable(*db);

    auto def = db->ReadTableDef("user");
    ASSERT_EQ(def.fields.size(), 14u);
    EXPECT_EQ(def.fields, console::UserTableDef().fields);
    EXPECT_EQ(def.fields[0].type, FieldType::AutoInc);
    EXPECT_GE(def.FindField("password")->size, 100);
    EXPECT_EQ(db->TableRecordCount("user"), 0);
    EXPECT_EQ(console::DatabaseState(*db), console::dbsIntact);
    auto wrong = sandbox.Open("ZleHaslo12");
    EXPECT_THROW(wrong->TableRecordCount("user"), DatabaseError);
}

TEST(CreateUserTable, OldTableGainsDamagepassAndKeepsEveryRow) {
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    auto db = sandbox.Open();
    db->CreateTable(OldUserTableDef());
    {
        Table user(*db, "user", Access::ReadWrite);
        for (const char* name : {"Mama", "Ala", "Olek", "Tata"})
            AddUserRow(user, name, name[0] == 'M' || name[0] == 'T');
        user.Last();
        user.Delete(); // id 4 must not come back
    }

    // Afterwards ids 1 to 3 must survive unchanged with damagepass null. The next append must get
    // id 5, so the autoincrement counter is carried over and not reset past the highest surviving
    // id 3.
    console::CreateUserTable(*db);

    EXPECT_EQ(db->ReadTableDef("user").fields, console::UserTableDef().fields);
    Table user(*db, "user", Access::ReadWrite);
    EXPECT_EQ(user.RecordCount(), 3);
    int id = 1;
    for (const char* name : {"Mama", "Ala", "Olek"}) {
        ASSERT_FALSE(user.Eof());
        EXPECT_EQ(user.FieldByName("id_user").AsInteger(), id++);
        EXPECT_EQ(user.FieldByName("name").AsString(), name);
        EXPECT_EQ(user.FieldByName("parent").AsBoolean(), name[0] == 'M');
        EXPECT_EQ(user.FieldByName("contentrestr").AsString(), "PS");
        EXPECT_EQ(user.FieldByName("daytime").AsInteger(), 30);
        EXPECT_TRUE(user.FieldByName("damagepass").IsNull());
        user.Next();
    }
    AddUserRow(user, "Nowy", false);
    EXPECT_EQ(user.FieldByName("id_user").AsInteger(), 5);
}

// A ReadOnly handle held on a second connection must make CreateUserTable throw a Locked error
// naming user and leave the old format in place. Once that handle closes, the same call succeeds.
TEST(CreateUserTable, IsRefusedWhileTheAgentHoldsTheTable) {
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    auto agentDb = sandbox.Open();
    agentDb->CreateTable(OldUserTableDef());
    Table agentUser(*agentDb, "user", Access::ReadOnly);
    auto consoleDb = sandbox.Open();

    try {
        console::CreateUserTable(*consoleDb);
        FAIL() << "restructured under the agent";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Code(), ErrorCode::Locked);
        EXPECT_EQ(e.TableName(), "user");
    }
    EXPECT_EQ(console::DatabaseState(*consoleDb), console::dbsOldFormat);
    agentUser.Close();
    console::CreateUserTable(*consoleDb);
    EXPECT_EQ(console::DatabaseState(*consoleDb), console::dbsIntact);
}

// With no database file, CreateUserTable creates one that holds table user alone.
TEST(CreateUserTable, DamagedInstallationGetsANewDatabaseFile) {
    DbSandbox sandbox(DbSandbox::Start::EmptyFolder);
    auto db = sandbox.Open();
    console::CreateUserTable(*db);
    EXPECT_TRUE(db->TableExists("user"));
    EXPECT_EQ(db->TableNames(), std::vector<std::string>{"user"});
}

} // namespace
