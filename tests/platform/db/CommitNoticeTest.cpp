// What a commit shows to a program watching the DB folder (the agent, whose
// kept answers go with every change of the address tables): the lock file
// is touched once the commit can be read, and the log is still written back
// to the file as the engine would do it.
#include "platform/sysroot/DescriptorIo.h"
#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using db_test::DbSandbox;

// Waits (bounded) for an event of `mask` on the folder's file `name`.
bool EventOn(int inotify, const std::string& name, std::uint32_t mask) {
    alignas(inotify_event) char events[4096];
    pollfd readable{inotify, POLLIN, 0};
    while (::poll(&readable, 1, 10000) == 1) {
        ssize_t got = ::read(inotify, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if ((event->mask & mask) && event->len > 0 && name == event->name)
                return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

off_t SizeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

TEST(CommitNotice, TheLockFileIsTouchedOnceTheCommitCanBeRead) {
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    auto reader = sandbox.Open();
    auto writer = sandbox.Open();
    const std::int64_t before = reader->DataVersion();
    writer->Connect();
    platform::Descriptor watch(::inotify_init1(IN_CLOEXEC));
    ASSERT_GE(::inotify_add_watch(watch.Get(), sandbox.DbDir().c_str(), IN_ATTRIB), 0);

    writer->ExecSQL("INSERT INTO userurl (host, path, document, category, allow) "
                    "VALUES ('gry.pl', '', '', 'S', 0)");

    EXPECT_TRUE(
        EventOn(watch.Get(), std::string(platform::db::Database::kFileName) + ".lock", IN_ATTRIB));
    EXPECT_NE(reader->DataVersion(), before);
}

// The touch takes the place of the engine's own step after a commit, which
// writes a long log back into the database file.
TEST(CommitNotice, ALongLogIsStillWrittenBackIntoTheFile) {
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    auto writer = sandbox.Open();
    writer->ExecSQL("CREATE TABLE bulk (data BLOB)");
    const off_t before = SizeOf(sandbox.DbFile());
    constexpr int kRows = 60;
    constexpr int kRowBytes = 100000; // 6 MB: more pages than the engine lets the log hold

    writer->ExecSQL("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(kRows) + ") INSERT INTO bulk SELECT randomblob(" +
                    std::to_string(kRowBytes) + ") FROM n");

    EXPECT_GT(SizeOf(sandbox.DbFile()), before + kRows * kRowBytes);
}

} // namespace
