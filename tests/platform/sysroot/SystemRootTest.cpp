#include "platform/sysroot/SystemRoot.h"

#include "tests/common/AsNobody.h"
#include "tests/common/TestSandbox.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testing_support::TestSandbox;

TEST(SystemRoot, PathsMoveUnderTheSandbox) {
    TestSandbox sandbox;
    EXPECT_EQ(platform::SystemPath("/etc/vigilor"), sandbox.Root() + "/etc/vigilor");
    EXPECT_EQ(platform::SystemRoot(), sandbox.Root());
}

struct FolderCase {
    std::string path; // below the root
    unsigned mode;
};

// Every folder root writes into is root's; only the shared folder is sticky
// and writable by all, and nothing above it is.
TEST(SystemRoot, SessionFoldersAreRootsWithTheNarrowestModes) {
    TestSandbox sandbox;
    std::string shared = platform::SessionRuntimeDir();
    EXPECT_EQ(shared, platform::SessionDir() + "shared/");
    // Walked from the session folder checked before.
    EXPECT_EQ(platform::SessionPrivateDir(), platform::SessionDir() + "private/");
    std::string session = "/run/vigilor/" + platform::SessionName();
    std::vector<FolderCase> folders{{"/run", 0755},
                                    {"/run/vigilor", 0755},
                                    {session, 0755},
                                    {session + "/shared", 01777},
                                    {session + "/shared/windows", 01777},
                                    {session + "/private", 0700}};
    for (const FolderCase& c : folders) {
        struct stat st {};
        ASSERT_EQ(::lstat((sandbox.Root() + c.path).c_str(), &st), 0) << c.path;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.path;
        EXPECT_EQ(st.st_uid, 0u) << c.path;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
    }
}

// Run in a child as nobody: 0 when the step did what the name says.
int AsNobody(const std::function<int()>& body) {
    return testing_support::RunAsNobody(body);
}

TEST(SystemRoot, OtherUsersCannotMakeTheSessionFolders) {
    TestSandbox sandbox;
    std::string session = sandbox.Root() + "/run/vigilor/other";
    EXPECT_EQ(AsNobody([session] { return platform::MakeSystemDirectory(session, 0755) ? 1 : 0; }),
              0);
    struct stat st {};
    EXPECT_NE(::lstat(session.c_str(), &st), 0);
}

// A session folder that a child owned (an older layout made them sticky and
// world-writable) with a link where root's windows go: root moves both aside,
// never writes through the link, and makes its own. The session folder was
// checked before it changed hands: the walk to its windows starts over.
TEST(SystemRoot, FolderOfAnotherUserOrALinkIsMovedAsideNotFollowed) {
    TestSandbox sandbox;
    std::string session = platform::SessionDir();
    std::string outside = sandbox.Root() + "/outside";
    ASSERT_TRUE(platform::MakeDirectories(outside, 0777));
    ASSERT_EQ(::chown(session.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(session.c_str(), 0755), 0);
    ASSERT_EQ(AsNobody([session, outside] {
                  return ::symlink(outside.c_str(), (session + "windows").c_str()) == 0 ? 0 : 1;
              }),
              0);

    ASSERT_TRUE(platform::MakeSystemDirectory(session + "windows", 0755));
    struct stat st {};
    ASSERT_EQ(::lstat(session.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    ASSERT_EQ(::lstat((session + "windows").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(outside));
}

TEST(SystemRoot, NamespaceTagDiffersPerRoot) {
    std::string first, second;
    {
        TestSandbox sandbox;
        first = platform::NamespaceTag();
    }
    {
        TestSandbox sandbox;
        second = platform::NamespaceTag();
    }
    EXPECT_NE(first, second);
}
