// A reader and a writer in two processes, as the agent and the console are.
#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using db_test::AddVisit;
using db_test::DbSandbox;
using platform::db::Access;
using platform::db::Table;

// This is the number of handshakes. The writer stops after this many rows.
constexpr int kRows = 5;

// The writer: appends one row per token read from `go`, flushes it and
// answers on `done`.
[[noreturn]] void Writer(const DbSandbox& sandbox, int go, int done) {
    int status = 0;
    try {
        auto db = sandbox.Open();
        Table sitelog(*db, "sitelog", Access::ReadWrite);
        char token = 0;
        // The loop also stops early if `go` is closed, because read then returns something other
        // than 1.
        for (int i = 0; i < kRows && ::read(go, &token, 1) == 1; ++i) {
            AddVisit(sitelog, 7, 39083, "zapis" + std::to_string(i), i % 2 ? "P" : "", false);
            // The row is flushed before the answer, so the reader can already see it when the
            // token comes back.
            sitelog.FlushBuffers();
            // If the answer can't be written, the status is 3. Any exception gives 2. _exit leaves
            // out the exit handlers that the forked child shares with the test program.
            if (::write(done, &token, 1) != 1)
                status = 3;
        }
    } catch (...) {
        status = 2;
    }
    ::_exit(status);
}

TEST(TwoProcesses, TheReaderSeesEveryFlushedRowOfTheWriter) {
    DbSandbox sandbox;
    auto db = sandbox.Open();
    Table reader(*db, "sitelog", Access::ReadOnly);
    reader.SetIndex("idx_datechild");
    int go[2];
    int done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    // The child runs Writer and never comes back into the test body, because Writer always ends in
    // _exit.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        Writer(sandbox, go[0], done[1]);

    for (int i = 0; i < kRows; ++i) {
        char token = 'x';
        // One token in allows one row, and the reply means that row has been flushed.
        ASSERT_EQ(::write(go[1], &token, 1), 1);
        ASSERT_EQ(::read(done[0], &token, 1), 1);
        // The writer always uses day 39083 and child 7, so this range holds only its rows.
        reader.SetRange({39083, 7}, {39083, 7});
        // After round i, the range must hold exactly i + 1 rows.
        EXPECT_EQ(reader.RecordCount(), i + 1);
        reader.Last();
        EXPECT_EQ(reader.FieldByName("site").AsString(), "zapis" + std::to_string(i));
        EXPECT_EQ(reader.FieldByName("forbiden").AsBoolean(), i % 2 == 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Exit status 0 means the child got through every handshake without an error.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace

namespace {

TEST(ReadBatch, ReadsShareOneSnapshotAndTheNextSeesNewRows) {
    // The url table starts with rows in it, among them the host that is looked up first.
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    auto agent = sandbox.Open();
    auto console = sandbox.Open();
    Table url(*agent, "url", Access::ReadOnly);
    url.SetIndex("idxHost");
    Table writer(*console, "url", Access::ReadWrite);
    const int before = url.RecordCount();
    {
        platform::db::ReadBatch batch(*agent);
        // Inside the batch, every read by agent sees the same snapshot.
        EXPECT_TRUE(url.FindKey({"przyklad-zablokowany.pl", "", ""}));
        writer.Append();
        writer.FieldByName("host").SetAsString("nowy-adres.pl");
        writer.FieldByName("category").SetAsString("D");
        writer.Post();
        writer.FlushBuffers();
        // The row that console added and flushed stays invisible to agent until the batch ends,
        // and so does its effect on RecordCount.
        EXPECT_FALSE(url.FindKey({"nowy-adres.pl", "", ""}));
        EXPECT_EQ(url.RecordCount(), before);
    }
    // Once the batch has ended, the next read sees the new row.
    EXPECT_TRUE(url.FindKey({"nowy-adres.pl", "", ""}));
    EXPECT_EQ(url.FieldByName("category").AsString(), "D");
    EXPECT_EQ(url.RecordCount(), before + 1);
}

} // namespace
