// The simple interface's data on a real table user: the child it keeps, the
// reset that keeps that child's id and logs, and the two download switches.
#include "console/core/SimpleInterface.h"

#include "console/core/ChildInfo.h"
#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using platform::db::Access;
using platform::db::Table;

// Every field differs from the defaults, so a reset can be seen field by field. The password is a
// made-up text that is only compared, never verified.
console::TChildInfoRec Profile(const std::string& name) {
    return {.id_user = 0,
            .name = name,
            .password = "hash$" + name,
            .contentrestr = "SV",
            .icon = 3,
            .exeblocking = false,
            .docblocking = true,
            .timerestrictions = true,
            .daytime = 90,
            .weektime = 600,
            .timebegin = 6,
            .timeend = 21};
}

class SimpleInterface : public testing::Test {
protected:
    // Writes the profile, sets the parent flag after WriteChildInfo, and returns the id the table
    // assigned on Post.
    int AddUser(const std::string& name, bool parent) {
        Table user(*db_, "user", Access::ReadWrite);
        user.Append();
        console::WriteChildInfo(Profile(name), user);
        user.FieldByName("parent").SetAsBoolean(parent);
        user.Post();
        return user.FieldByName("id_user").AsInteger();
    }
    std::vector<console::TChildInfoRec> Children() {
        Table user(*db_, "user", Access::ReadOnly);
        std::vector<console::TChildInfoRec> children;
        for (user.First(); !user.Eof(); user.Next()) {
            if (user.FieldByName("parent").AsBoolean())
                continue;
            console::TChildInfoRec child;
            console::ReadChildInfo(user, child);
            children.push_back(child);
        }
        return children;
    }
    console::TChildInfoRec Default(int id) {
        console::TChildInfoRec child;
        console::DefaultChildInfo(child);
        child.id_user = id;
        return child;
    }
    // Counts parent rows with SQL, not through the table, so a wrongly deleted parent would show.
    int Parents() {
        return static_cast<int>(
            db_->Query("SELECT count(*) FROM user WHERE parent = 1").rows.at(0).at(0).Integer());
    }

    db_test::DbSandbox sandbox_{db_test::DbSandbox::Start::EmptySchema};
    std::unique_ptr<platform::db::Database> db_ = sandbox_.Open();
};

// The agent's user names Kuba by id. Kuba's row is kept under the same id with every other field
// reset to defaults, the other children are deleted, and the single parent stays.
TEST_F(SimpleInterface, ThreeChildrenLeaveTheAgentsChildResetWithItsId) {
    AddUser("Mama", true);
    AddUser("Ola", false);
    const int kuba = AddUser("Kuba", false);
    AddUser("Ela", false);

    EXPECT_EQ(console::KeepSingleChild(*db_, {true, "Kuba", kuba}), kuba);

    EXPECT_EQ(Children(), std::vector<console::TChildInfoRec>{Default(kuba)})
        << "name, password and restrictions reset; the id kept";
    EXPECT_EQ(Parents(), 1);
}

// Without agent information, the first child in table order is kept. ChildToKeep reports the same
// id before anything changes.
TEST_F(SimpleInterface, WithoutAnAgentUserTheFirstChildIsKept) {
    AddUser("Mama", true);
    const int ola = AddUser("Ola", false);
    AddUser("Kuba", false);
    AddUser("Ela", false);

    EXPECT_EQ(console::ChildToKeep(*db_, {}), ola);
    EXPECT_EQ(console::KeepSingleChild(*db_, {}), ola);

    EXPECT_EQ(Children(), std::vector<console::TChildInfoRec>{Default(ola)});
}

// The agent's child was deleted after the console's login, or no child
// exists: a new default child is appended.
TEST_F(SimpleInterface, MissingKeptChildIsAppended) {
    AddUser("Mama", true);
    const int ola = AddUser("Ola", false);

    // ola + 50 is an id no row has. Ola's row is removed and a new default child is appended under
    // a new id, which ChildToKeep then finds.
    const int kept = console::KeepSingleChild(*db_, {true, "Zosia", ola + 50});

    EXPECT_NE(kept, ola);
    EXPECT_EQ(Children(), std::vector<console::TChildInfoRec>{Default(kept)});
    EXPECT_EQ(console::ChildToKeep(*db_, {}), kept);
}

// ChildToKeep returns -1 when no child row exists. KeepSingleChild then appends one default child
// and leaves the parent alone.
TEST_F(SimpleInterface, NoChildAtAllGetsOneDefaultChild) {
    AddUser("Mama", true);

    EXPECT_EQ(console::ChildToKeep(*db_, {}), -1);
    const int kept = console::KeepSingleChild(*db_, {});

    EXPECT_EQ(Children(), std::vector<console::TChildInfoRec>{Default(kept)});
    EXPECT_EQ(Parents(), 1);
}

// With no child row, loading gives nothing and saving reports failure. Once children exist, the
// switches come from the first child in table order: Ola's profile has exeblocking false and
// docblocking true.
TEST_F(SimpleInterface, SwitchesAreTheFirstChildsAndAreWrittenToIt) {
    AddUser("Mama", true);
    EXPECT_FALSE(console::LoadSimpleBlocking(*db_)) << "no child row: the boxes keep their state";
    EXPECT_FALSE(console::SaveSimpleBlocking(*db_, {true, true}));

    const int ola = AddUser("Ola", false);
    AddUser("Kuba", false);
    EXPECT_EQ(console::LoadSimpleBlocking(*db_), (console::TSimpleBlocking{false, true}));

    ASSERT_TRUE(console::SaveSimpleBlocking(*db_, {true, false}));

    // Checked through a fresh connection, so the switches must have been written to the database
    // and not only kept in memory.
    auto reopened = sandbox_.Open();
    Table user(*reopened, "user", Access::ReadOnly);
    ASSERT_TRUE(user.FindKey({platform::db::Value(ola)}));
    EXPECT_TRUE(user.FieldByName("exeblocking").AsBoolean());
    EXPECT_FALSE(user.FieldByName("docblocking").AsBoolean());
    console::TChildInfoRec kuba = Profile("Kuba");
    // Kuba's id is read back from the table, because AddUser's return value for Kuba was not kept.
    kuba.id_user = Children().at(1).id_user;
    EXPECT_EQ(Children().at(1), kuba) << "only the first child's switches change";
}

} // namespace
