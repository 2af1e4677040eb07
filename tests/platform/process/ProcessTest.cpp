#include "platform/process/Process.h"

#include "tests/common/AsNobody.h"
#include "tests/common/FileText.h"
#include "tests/common/ScopedPathPrefix.h"
#include "tests/common/TestSandbox.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

using testing_support::ReadFile;
using testing_support::TestSandbox;

namespace {

void WriteScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
}

// Bounded poll for a file another process writes.
bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        if (::access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class ProcessTest : public testing::Test {
protected:
    void TearDown() override { platform::SetInputIdleProbe({}); }
    std::string Path(const std::string& name) const { return sandbox_.Root() + "/" + name; }
    TestSandbox sandbox_;
};

TEST(TickCount, FollowsTheMonotonicClock) {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    auto expected = static_cast<std::uint32_t>(ts.tv_sec * 1000ull + ts.tv_nsec / 1000000);
    std::uint32_t tick = platform::GetTickCount();
    EXPECT_LT(static_cast<std::uint32_t>(tick - expected), 1000u);
}

TEST(ProgramPath, NamesThisTestProgram) {
    EXPECT_EQ(platform::ProgramFileName(), "platform_tests");
    EXPECT_EQ(platform::ProgramPath(), testing_support::BuiltBinary("platform_tests"));
}

TEST_F(ProcessTest, ArgumentsArriveUnchangedWithoutAShell) {
    std::string out = Path("args.txt");
    std::vector<std::string> args{
        "-c", "printf '%s|' \"$@\" > " + out, "sh", "two words", "", "$HOME", "a;b", "\"quoted\"",
        "*"};
    auto pid = platform::StartProgram("/bin/sh", args);
    ASSERT_TRUE(pid);
    EXPECT_EQ(platform::WaitForProgram(*pid, 10000), 0);
    EXPECT_EQ(ReadFile(out), "two words||$HOME|a;b|\"quoted\"|*|");
}

TEST_F(ProcessTest, EnvironmentAdditionsReplaceAndRemovalsDrop) {
    ::setenv("VIGILOR_TEST_KEPT", "kept", 1);
    ::setenv("VIGILOR_TEST_REPLACED", "old", 1);
    ::setenv("VIGILOR_TEST_REMOVED", "gone", 1);
    std::string out = Path("env.txt");
    auto pid = platform::StartProgram(
        "/bin/sh",
        {"-c", "echo \"$VIGILOR_TEST_KEPT,$VIGILOR_TEST_REPLACED,$VIGILOR_TEST_NEW,"
               "${VIGILOR_TEST_REMOVED-unset}\" > " +
                   out},
        {{"VIGILOR_TEST_REPLACED", "new"}, {"VIGILOR_TEST_NEW", "a=b c"}}, false,
        {"VIGILOR_TEST_REMOVED"});
    ASSERT_TRUE(pid);
    EXPECT_EQ(platform::WaitForProgram(*pid, 10000), 0);
    EXPECT_EQ(ReadFile(out), "kept,new,a=b c,unset\n");
    EXPECT_STREQ(std::getenv("VIGILOR_TEST_REPLACED"), "old"); // ours is untouched
}

TEST_F(ProcessTest, OnlyTheStandardDescriptorsAreInherited) {
    int opened = ::open("/dev/null", O_RDONLY);
    int leaked = ::fcntl(opened, F_DUPFD, 50); // no close-on-exec on purpose
    ::close(opened);
    ASSERT_GE(leaked, 50);
    std::string out = Path("fds.txt");
    auto pid = platform::StartProgram("/bin/sh", {"-c", "ls /proc/self/fd > " + out});
    ASSERT_TRUE(pid);
    EXPECT_EQ(platform::WaitForProgram(*pid, 10000), 0);
    ::close(leaked);
    std::string fds = ReadFile(out);
    EXPECT_EQ(("\n" + fds).find("\n" + std::to_string(leaked) + "\n"), std::string::npos) << fds;
}

TEST_F(ProcessTest, ProgramThatCannotStartGivesNothing) {
    std::ofstream(Path("plain.txt")) << "not a program";
    EXPECT_FALSE(platform::StartProgram(Path("missing"), {}));
    EXPECT_FALSE(platform::StartProgram(Path("plain.txt"), {}));
    EXPECT_FALSE(platform::StartProgram("vigilor-no-such-program", {}));
}

TEST_F(ProcessTest, ExitCodesAndSignalsAreReported) {
    auto failing = platform::StartProgram("/bin/sh", {"-c", "exit 3"});
    ASSERT_TRUE(failing);
    EXPECT_EQ(platform::WaitForProgram(*failing, 10000), 3);

    auto running = platform::StartProgram("/bin/sleep", {"60"});
    ASSERT_TRUE(running);
    EXPECT_EQ(platform::WaitForProgram(*running, 0), std::nullopt);
    EXPECT_TRUE(platform::IsProcessAlive(*running));
    ::kill(*running, SIGKILL);
    EXPECT_EQ(platform::WaitForProgram(*running, -1), 128 + SIGKILL);
}

TEST_F(ProcessTest, FinishedProgramsLeaveNoZombies) {
    auto pid = platform::StartProgram("/bin/true", {});
    ASSERT_TRUE(pid);
    for (int i = 0; i < 500 && platform::IsProcessAlive(*pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(platform::IsProcessAlive(*pid));
    EXPECT_NE(::access(("/proc/" + std::to_string(*pid)).c_str(), F_OK), 0);
    EXPECT_EQ(platform::WaitForProgram(*pid, 0), 0); // the exit code was kept
}

TEST_F(ProcessTest, InputIdleWaitEndsWhenTheProbeSaysSo) {
    std::string ready = Path("ready");
    platform::SetInputIdleProbe([&](pid_t) { return ::access(ready.c_str(), F_OK) == 0; });
    auto pid =
        platform::StartProgram("/bin/sh", {"-c", "touch " + ready + "; exec sleep 60"}, {}, true);
    ASSERT_TRUE(pid);
    EXPECT_EQ(::access(ready.c_str(), F_OK), 0);
    EXPECT_TRUE(platform::IsProcessAlive(*pid));
    ::kill(*pid, SIGKILL);
    platform::WaitForProgram(*pid, -1);
}

TEST_F(ProcessTest, InputIdleWaitEndsWhenTheProgramExits) {
    platform::SetInputIdleProbe([](pid_t) { return false; });
    auto start = std::chrono::steady_clock::now();
    auto pid = platform::StartProgram("/bin/sh", {"-c", "exit 5"}, {}, true);
    ASSERT_TRUE(pid);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(platform::IsProcessAlive(*pid));
    EXPECT_EQ(platform::WaitForProgram(*pid, 0), 5);
}

TEST_F(ProcessTest, WithoutAProbeInputIdleWaitsForTheExit) {
    std::string done = Path("done");
    auto pid = platform::StartProgram("/bin/sh", {"-c", "sleep 0.2; touch " + done}, {}, true);
    ASSERT_TRUE(pid);
    EXPECT_EQ(::access(done.c_str(), F_OK), 0);
}

TEST_F(ProcessTest, ShellOpenRunsAnExecutableWithItsParameters) {
    std::string out = Path("shell-args.txt");
    WriteScript(Path("program"),
                "printf '%s|' \"$@\" > " + out + ".tmp; mv " + out + ".tmp " + out);
    ASSERT_TRUE(platform::ShellOpen(Path("program"), "/tray \"two words\""));
    ASSERT_TRUE(WaitForFile(out));
    EXPECT_EQ(ReadFile(out), "/tray|two words|");
}

TEST_F(ProcessTest, ShellOpenHandsDocumentsToXdgOpen) {
    std::string bin = Path("bin");
    ::mkdir(bin.c_str(), 0755);
    std::string out = Path("opened.txt");
    WriteScript(bin + "/xdg-open",
                "printf '%s|' \"$@\" > " + out + ".tmp; mv " + out + ".tmp " + out);
    testing_support::ScopedPathPrefix path(bin);
    ASSERT_TRUE(platform::ShellOpen("http://example.invalid/a b?x=1&y=2"));
    ASSERT_TRUE(WaitForFile(out));
    EXPECT_EQ(ReadFile(out), "http://example.invalid/a b?x=1&y=2|");
}

// A program named without a folder (an empty install folder) comes from the
// current folder; a program of the same name in PATH is never started.
TEST_F(ProcessTest, BareNameStartsFromTheCurrentFolderNeverFromPath) {
    std::string here = Path("here"), bin = Path("bin"), out = Path("started.txt");
    ::mkdir(here.c_str(), 0755);
    ::mkdir(bin.c_str(), 0755);
    WriteScript(here + "/vigilortray", "echo here > " + out + ".tmp; mv " + out + ".tmp " + out);
    WriteScript(bin + "/vigilortray", "echo path > " + out + ".tmp; mv " + out + ".tmp " + out);
    WriteScript(bin + "/onlyinpath", "echo path > " + out + ".tmp; mv " + out + ".tmp " + out);
    std::string previousPath = std::getenv("PATH");
    ::setenv("PATH", (bin + ":" + previousPath).c_str(), 1);
    char previousFolder[PATH_MAX];
    ASSERT_NE(::getcwd(previousFolder, sizeof previousFolder), nullptr);
    ASSERT_EQ(::chdir(here.c_str()), 0);

    auto started = platform::StartProgram("vigilortray", {});
    auto notStarted = platform::StartProgram("onlyinpath", {});

    ASSERT_EQ(::chdir(previousFolder), 0);
    ::setenv("PATH", previousPath.c_str(), 1);
    ASSERT_TRUE(started);
    EXPECT_EQ(platform::WaitForProgram(*started, 5000), 0);
    EXPECT_EQ(ReadFile(out), "here\n");
    EXPECT_FALSE(notStarted);
}

TEST_F(ProcessTest, FindToolTakesOnlyAbsoluteFoldersOfPath) {
    std::string bin = Path("bin");
    ::mkdir(bin.c_str(), 0755);
    WriteScript(bin + "/xdg-open", "exit 0");
    WriteScript(Path("xdg-open"), "exit 0");
    std::string previousPath = std::getenv("PATH");
    char previousFolder[PATH_MAX];
    ASSERT_NE(::getcwd(previousFolder, sizeof previousFolder), nullptr);
    ASSERT_EQ(::chdir(sandbox_.Root().c_str()), 0);

    ::setenv("PATH", (".::" + bin).c_str(), 1);
    std::string found = platform::FindTool("xdg-open");
    ::setenv("PATH", ".", 1);
    std::string none = platform::FindTool("xdg-open");

    ASSERT_EQ(::chdir(previousFolder), 0);
    ::setenv("PATH", previousPath.c_str(), 1);
    EXPECT_EQ(found, bin + "/xdg-open");
    EXPECT_EQ(none, "");
}

TEST(ProcessAlive, KnowsOtherProcesses) {
    EXPECT_TRUE(platform::IsProcessAlive(1));
    EXPECT_TRUE(platform::IsProcessAlive(::getpid()));
    EXPECT_FALSE(platform::IsProcessAlive(0));
    EXPECT_FALSE(platform::IsProcessAlive(-5));
}

TEST(ProcessAlive, ForeignZombieCountsAsEnded) {
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    siginfo_t info{};
    ::waitid(P_PID, child, &info, WEXITED | WNOWAIT); // ended, not reaped
    EXPECT_FALSE(platform::IsProcessAlive(child));
    ::waitpid(child, nullptr, 0);
}

// A command name may hold blanks and parentheses that look like the fields
// after it; the start time stays that of the process once it has ended.
TEST(ProcessStat, NameLikeFieldsThenZombieThenGone) {
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_NAME, "x) Z 1 2 (y");
        char byte = 0;
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    auto running = platform::ReadProcessStat(child);
    auto self = platform::ReadProcessStat(::getpid());
    ASSERT_TRUE(running && self);
    EXPECT_TRUE(running->state == 'S' || running->state == 'R') << running->state;
    EXPECT_GE(running->startTime, self->startTime);
    EXPECT_GT(self->startTime, 0u);

    ASSERT_EQ(::write(release[1], &byte, 1), 1);
    siginfo_t info{};
    ::waitid(P_PID, child, &info, WEXITED | WNOWAIT);
    auto zombie = platform::ReadProcessStat(child);
    ASSERT_TRUE(zombie);
    EXPECT_EQ(zombie->state, 'Z');
    EXPECT_EQ(zombie->startTime, running->startTime);

    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(platform::ReadProcessStat(child));
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}

TEST(Administrator, RootIsAndNobodyIsNot) {
    ASSERT_EQ(::geteuid(), 0u) << "tests run as root";
    EXPECT_TRUE(platform::IsAdministrator());
    pid_t child = ::fork();
    if (child == 0) {
        if (!testing_support::BecomeNobody())
            ::_exit(2);
        ::_exit(platform::IsAdministrator() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
