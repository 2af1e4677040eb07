// The agent's watch on its DB folder: another program's commit makes it
// readable, and a folder that goes away leaves it not watching.
#include "agent/DatabaseWatch.h"

#include "platform/db/Database.h"
#include "tests/agent/AgentInstallation.h"
#include "tests/common/TestSandbox.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>

namespace {

// Waits up to ten seconds for the one descriptor to have input: poll gives 1 when it does and 0
// when the time runs out, so false means the watch reported nothing in time.
bool Readable(int fd) {
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, 10000) == 1;
}

TEST(DatabaseWatch, AnotherProgramsCommitIsSeen) {
    agent_testing::AgentInstallation install;
    auto database = install.OpenDatabase();
    database->Connect();
    agent::TDatabaseWatch watch;
    ASSERT_TRUE(watch.Watch(install.InstallDir() + "DB/"));
    EXPECT_FALSE(watch.Drain()) << "nothing happened yet";

    // The insert goes through the installation's own database connection, not through the watch,
    // so the event the watch reports comes from a commit made elsewhere in the folder.
    database->ExecSQL("INSERT INTO url (host, path, document, category, allow) "
                      "VALUES ('gry.pl', '', '', 'S', 0)");

    ASSERT_TRUE(Readable(watch.Fd()));
    EXPECT_TRUE(watch.Drain());
    EXPECT_FALSE(watch.Drain()) << "read empty";
    EXPECT_TRUE(watch.Watching());
}

TEST(DatabaseWatch, AFolderThatGoesAwayIsNoLongerWatched) {
    testing_support::TestSandbox sandbox;
    const std::string folder = sandbox.Root() + "/DB";
    std::filesystem::create_directory(folder);
    agent::TDatabaseWatch watch;
    ASSERT_TRUE(watch.Watch(folder));

    // Renaming the folder away is what the watch must report as losing it; after Drain, Watching
    // stays false until Watch is called on a folder made again at the same path.
    std::filesystem::rename(folder, folder + ".old");

    ASSERT_TRUE(Readable(watch.Fd()));
    watch.Drain();
    EXPECT_FALSE(watch.Watching());
    std::filesystem::create_directory(folder);
    EXPECT_TRUE(watch.Watch(folder)) << "the folder made anew";
    EXPECT_TRUE(watch.Watching());
}

TEST(DatabaseWatch, AMissingFolderCannotBeWatched) {
    testing_support::TestSandbox sandbox;
    agent::TDatabaseWatch watch;
    EXPECT_FALSE(watch.Watch(sandbox.Root() + "/missing"));
    EXPECT_FALSE(watch.Watching());
}

} // namespace
