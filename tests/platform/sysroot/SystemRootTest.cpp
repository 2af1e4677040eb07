#include "platform/sysroot/SystemRoot.h"

#include "tests/common/AsNobody.h"
#include "tests/common/TestSandbox.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testing_support::kNobody;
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

// A root named by the variable is used only when no one but root can have
// made or changed it or a folder above it; otherwise the installed root is.
struct NamedRootCase {
    const char* name;
    std::function<std::string(const std::string& sandbox)> make; // the root to name
    bool used;

    friend void PrintTo(const NamedRootCase& c, std::ostream* os) { *os << c.name; }
};

class NamedRoot : public ::testing::TestWithParam<NamedRootCase> {};

std::string Folder(const std::string& path, unsigned mode, uid_t owner = 0) {
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), mode);
    if (::chown(path.c_str(), owner, owner) != 0)
        throw std::runtime_error("chown " + path);
    return path;
}

TEST_P(NamedRoot, IsUsedOnlyWhenOnlyRootCanHaveMadeIt) {
    TestSandbox sandbox;
    const NamedRootCase& c = GetParam();
    std::string root = c.make(sandbox.Root());
    ::setenv(platform::kSystemRootVariable, root.c_str(), 1);
    EXPECT_EQ(platform::SystemRoot(), c.used ? root : "");
    // In another user's program alike.
    EXPECT_EQ(AsNobody([&] { return platform::SystemRoot() == (c.used ? root : "") ? 0 : 1; }), 0);
    ::setenv(platform::kSystemRootVariable, sandbox.Root().c_str(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Roots, NamedRoot,
    ::testing::Values(
        NamedRootCase{"RootsOwn", [](const std::string& s) { return Folder(s + "/r", 0755); },
                      true},
        NamedRootCase{"BelowAStickyFolder",
                      [](const std::string& s) {
                          Folder(s + "/tmp", 01777);
                          return Folder(s + "/tmp/r", 0755);
                      },
                      true},
        NamedRootCase{"AnotherUsers",
                      [](const std::string& s) { return Folder(s + "/r", 0755, kNobody); }, false},
        NamedRootCase{"WritableByOthers",
                      [](const std::string& s) { return Folder(s + "/r", 0777); }, false},
        NamedRootCase{"StickyItself", [](const std::string& s) { return Folder(s + "/r", 01777); },
                      false},
        NamedRootCase{"BelowAnotherUsersFolder",
                      [](const std::string& s) {
                          Folder(s + "/home", 0755, kNobody);
                          return Folder(s + "/home/r", 0755);
                      },
                      false},
        NamedRootCase{"ThroughALink",
                      [](const std::string& s) {
                          Folder(s + "/r", 0755);
                          std::filesystem::create_directory_symlink(s + "/r", s + "/link");
                          return s + "/link";
                      },
                      false},
        NamedRootCase{"Missing", [](const std::string& s) { return s + "/none"; }, false},
        NamedRootCase{"Relative", [](const std::string&) { return std::string("tmp"); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemRoot, OtherUsersCannotMakeTheSessionFolders) {
    TestSandbox sandbox;
    std::string session = sandbox.Root() + "/run/vigilor/other";
    EXPECT_EQ(AsNobody([session] { return platform::MakeSystemDirectory(session, 0755) ? 1 : 0; }),
              0);
    struct stat st {};
    EXPECT_NE(::lstat(session.c_str(), &st), 0);
}

// A session no root program has seen has no shared folder, and only root can
// make it: the other users' programs learn that no agent ever ran there.
TEST(SystemRoot, SessionRuntimeFolderIsReadyOnlyOnceRootMadeIt) {
    TestSandbox sandbox;
    EXPECT_EQ(AsNobody([] { return platform::SessionRuntimeDirReady() ? 0 : 1; }), 0);
    std::filesystem::remove_all(platform::SystemPath("/run/vigilor/" + platform::SessionName()));
    EXPECT_EQ(AsNobody([] { return platform::SessionRuntimeDirReady() ? 1 : 0; }), 0);
    EXPECT_TRUE(platform::SessionRuntimeDirReady());
    EXPECT_EQ(AsNobody([] { return platform::SessionRuntimeDirReady() ? 0 : 1; }), 0);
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
