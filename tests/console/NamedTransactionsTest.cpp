/*
 * Tests console::NamedTransactions on a database sandbox that starts with an empty schema. Each
 * StartTransaction pushes a name. Only the commit that removes the last name commits the database,
 * and RollbackTransactions throws away everything done since the outermost start. A second
 * connection, opened through the sandbox, shows what has really been committed. Further tests
 * check the errors: committing with no names left, rolling back with no transaction, and a start
 * the database refuses.
 */
#include "console/core/NamedTransactions.h"

#include "console/core/ChildInfo.h"
#include "platform/db/DatabaseError.h"
#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using platform::db::Access;
using platform::db::DatabaseError;
using platform::db::ErrorCode;
using platform::db::Table;

// The members are initialised in the order they are declared. The sandbox exists before db_ opens
// it, and db_ is open before transactions_ binds to it.
class NamedTransactionsTest : public testing::Test {
protected:
    // Appends one default child profile with the given name, written between Append and Post so it
    // forms a single record.
    void AddChild(const std::string& name) {
        Table user(*db_, "user", Access::ReadWrite);
        console::TChildInfoRec info;
        console::DefaultChildInfo(info);
        info.name = name;
        user.Append();
        console::WriteChildInfo(info, user);
        user.Post();
    }
    // What another program sees: a connection of its own.
    int RowsSeenByAnother() const { return sandbox_.Open()->TableRecordCount("user"); }

    db_test::DbSandbox sandbox_{db_test::DbSandbox::Start::EmptySchema};
    std::unique_ptr<platform::db::Database> db_ = sandbox_.Open();
    console::NamedTransactions transactions_{*db_};
};

// The commit after B only removes B. The database is still inside A's transaction, so another
// connection sees no rows. The second commit empties the list and makes both rows visible at once.
TEST_F(NamedTransactionsTest, NestedNamesMakeOneTransactionCommittedByTheLast) {
    transactions_.StartTransaction("A");
    AddChild("Ala");
    transactions_.StartTransaction("B");
    AddChild("Ola");
    EXPECT_EQ(transactions_.Names(), (std::vector<std::string>{"A", "B"}));

    transactions_.CommitTransaction();
    EXPECT_TRUE(db_->InTransaction());
    EXPECT_EQ(RowsSeenByAnother(), 0) << "the inner commit does not reach the database";

    transactions_.CommitTransaction();
    EXPECT_FALSE(db_->InTransaction());
    EXPECT_TRUE(transactions_.Names().empty());
    EXPECT_EQ(RowsSeenByAnother(), 2);
}

// Ala is added before any named start, so her row is committed at once. Ola's row, and whatever
// ResetChildProfiles wrote inside "inner", are both discarded: the inner commit only removed a
// name. Afterwards only Ala remains, under her own name.
TEST_F(NamedTransactionsTest, RollbackWritesNothingEvenFromNestedNames) {
    AddChild("Ala");
    transactions_.StartTransaction("ZRT82");
    AddChild("Ola");
    transactions_.StartTransaction("inner");
    console::ResetChildProfiles(*db_);
    transactions_.CommitTransaction();

    transactions_.RollbackTransactions();

    EXPECT_FALSE(db_->InTransaction());
    EXPECT_TRUE(transactions_.Names().empty());
    EXPECT_EQ(RowsSeenByAnother(), 1);
    Table user(*db_, "user", Access::ReadOnly);
    user.First();
    EXPECT_EQ(user.FieldByName("name").AsString(), "Ala");
    EXPECT_EQ(user.RecordCount(), 1);
}

// CommitTransaction on an empty list throws std::out_of_range, both at the start and after the
// list has been emptied. Neither throw leaves the database in a transaction.
TEST_F(NamedTransactionsTest, CommitWithoutANameRaisesAndTouchesNothing) {
    EXPECT_THROW(transactions_.CommitTransaction(), std::out_of_range);
    transactions_.StartTransaction("A");
    transactions_.CommitTransaction();
    EXPECT_THROW(transactions_.CommitTransaction(), std::out_of_range);
    EXPECT_FALSE(db_->InTransaction());
}

// Unlike commit, a rollback with no names is not checked by the list. The DatabaseError with
// NoTransaction comes from the database. FAIL reports a missing throw.
TEST_F(NamedTransactionsTest, RollbackWithoutATransactionIsTheDatabasesError) {
    try {
        transactions_.RollbackTransactions();
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Code(), ErrorCode::NoTransaction);
    }
}

// The database refuses a second start while one is already open. The name "A" must not stay on the
// list, or a later commit would pop a transaction that never began.
TEST_F(NamedTransactionsTest, AStartTheDatabaseRefusesLeavesNoName) {
    db_->StartTransaction(); // opened past the named list
    EXPECT_THROW(transactions_.StartTransaction("A"), DatabaseError);
    EXPECT_TRUE(transactions_.Names().empty());
    // The direct rollback closes the transaction opened past the list, so the next named start is
    // not refused again.
    db_->Rollback();

    transactions_.StartTransaction("A");
    EXPECT_TRUE(db_->InTransaction()) << "the list is usable afterwards";
    transactions_.CommitTransaction();
}

} // namespace
