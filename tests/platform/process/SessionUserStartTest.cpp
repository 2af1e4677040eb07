#include "platform/process/SessionUserStart.h"

#include "platform/sysroot/SessionUser.h"
#include "platform/sysroot/SystemRoot.h"
#include "tests/common/AsNobody.h"
#include "tests/common/FileText.h"
#include "tests/common/TestSandbox.h"
#include "tests/common/WaitUntil.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::ReadFile;

namespace {

using testing_support::kNobody;

// A root program of nobody's session, as the service starts one: its session
// and the session's user are named in its environment, and root's folder of
// the session keeps the user's desktop variables. The started program writes
// what it runs as into a folder every user may write.
class SessionUserStartTest : public testing::Test {
protected:
    void SetUp() override {
        ::chmod(sandbox_.Root().c_str(), 0755);
        ::mkdir(out_.c_str(), 0777);
        ::chmod(out_.c_str(), 0777);
        ::setenv(platform::kSessionVariable, "desk31", 1);
        ::setenv(platform::kSessionUidVariable, std::to_string(kNobody).c_str(), 1);
        ::setenv("VIGILOR_ROOTS_OWN", "secret", 1);
        ASSERT_TRUE(platform::WriteUserEnvironment(
            platform::SessionPrivateDir(), kNobody,
            {{"DISPLAY", ":31"},
             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/65534/bus"},
             {"LD_PRELOAD", "/tmp/evil.so"}}));
        std::ofstream(program_) << "#!/bin/sh\n"
                                << "{ id -u; id -g; echo \"$HOME|$USER|$PATH\"; "
                                << "echo \"$DISPLAY|$DBUS_SESSION_BUS_ADDRESS\"; "
                                << "echo \"${VIGILOR_ROOTS_OWN:-none}|${LD_PRELOAD:-none}\"; "
                                << "cat; for f in \"$@\"; do stat -c '%U %a' \"$f\"; cat \"$f\"; "
                                << "echo; done; } > " << out_ << "/report.tmp\n"
                                << "mv " << out_ << "/report.tmp " << out_ << "/report\n";
        ::chmod(program_.c_str(), 0755);
    }
    void TearDown() override {
        ::unsetenv(platform::kSessionVariable);
        ::unsetenv(platform::kSessionUidVariable);
        ::unsetenv("VIGILOR_ROOTS_OWN");
    }
    std::string Report() const {
        testing_support::WaitUntil([&] { return ::access((out_ + "/report").c_str(), F_OK) == 0; });
        return ReadFile(out_ + "/report");
    }

    testing_support::TestSandbox sandbox_;
    std::string out_ = sandbox_.Root() + "/out";
    std::string program_ = sandbox_.Root() + "/program";
};

// Root's program starts a desktop program as the session's user: that
// user's ids, account and desktop variables, none of root's own variables,
// the standard input and the handed files (in a folder of the user's own)
// it was given.
TEST_F(SessionUserStartTest, RootStartsItAsTheSessionsUserInThatUsersEnvironment) {
    std::string folder = platform::NewHandOverFolder();
    platform::SessionUserStart extras{{{"sysinfo.txt", "OS: Debian"}}, "key\n"};
    ASSERT_TRUE(platform::StartAsSessionUser(program_, {folder + "/sysinfo.txt"}, extras, folder));
    EXPECT_EQ(Report(), "65534\n65534\n/nonexistent|nobody|/usr/local/bin:/usr/bin:/bin\n"
                        ":31|unix:path=/run/user/65534/bus\n"
                        "none|none\n"
                        "key\n"
                        "nobody 600\nOS: Debian\n");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::remove_all(folder);
}

// A descriptor root holds open without close-on-exec (a database, a socket)
// never reaches the user's program.
TEST_F(SessionUserStartTest, NothingRootHoldsOpenReachesTheProgram) {
    int held = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(held, 3);
    std::string probe = sandbox_.Root() + "/probe";
    std::ofstream(probe) << "#!/bin/sh\n"
                         << "if [ -e /proc/$$/fd/" << held << " ]; then r=held; else r=closed; fi\n"
                         << "echo $r > " << out_ << "/report.tmp; mv " << out_ << "/report.tmp "
                         << out_ << "/report\n";
    ::chmod(probe.c_str(), 0755);
    ASSERT_TRUE(platform::StartAsSessionUser(probe, {}));
    EXPECT_EQ(Report(), "closed\n");
    ::close(held);
}

// Variables kept for another uid, or in a file that is not root's alone, are
// never used.
TEST_F(SessionUserStartTest, KeptVariablesOnlyForTheirUserAndOnlyFromRootsOwnFile) {
    std::string folder = platform::SessionPrivateDir();
    EXPECT_TRUE(platform::ReadUserEnvironment(folder, 1).empty());
    EXPECT_EQ(platform::ReadUserEnvironment(folder, kNobody).size(), 2u);
    ::chmod((folder + platform::kUserEnvironmentFile).c_str(), 0644);
    EXPECT_TRUE(platform::ReadUserEnvironment(folder, kNobody).empty());
}

TEST_F(SessionUserStartTest, NothingStartsThatCannotStart) {
    struct Case {
        std::string program;
        std::vector<platform::HandedFile> files;
        std::string folder;
    };
    std::string taken = sandbox_.Root(); // exists already: never written into
    for (const Case& c : {Case{sandbox_.Root() + "/missing", {}, {}}, Case{"program", {}, {}},
                          Case{program_, {{"a", "b"}}, {}}, Case{program_, {{"a", "b"}}, taken},
                          Case{program_, {{"../a", "b"}}, platform::NewHandOverFolder()}}) {
        EXPECT_FALSE(platform::StartAsSessionUser(c.program, {}, {c.files, {}}, c.folder))
            << c.program << " " << c.folder;
    }
    EXPECT_FALSE(std::filesystem::exists(taken + "/a"));
    ::setenv(platform::kSessionUidVariable, "4000000", 1); // no account
    EXPECT_FALSE(platform::StartAsSessionUser(program_, {}));
}

} // namespace
