/*
 * Tests deferred file replacement. RestartReplace records source and target pairs in a pending
 * list guarded by a lock file. ApplyPendingReplacements performs the entries in list order,
 * returns a result per entry and leaves the list empty. A source on another file system is moved
 * at request time into a temporary file beside the target. Also covered are the Win32Error text,
 * unique temporary names, and the writer that adds entries to a WININIT.INI rename section.
 */
#include "foundation/core/ReplaceAtRestart.h"

#include "platform/sysroot/DescriptorIo.h"
#include "tests/common/FileText.h"
#include "tests/common/OpenDescriptors.h"
#include "tests/common/TestSandbox.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using foundation::PendingReplacement;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Lists full paths of entries directly in the folder whose names begin with the prefix; subfolders
// are not searched.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix))
            names.push_back(entry.path().string());
    return names;
}

class ReplaceAtRestartTest : public ::testing::Test {
protected:
    // The sandbox is declared first because updates and app are initialised from it. Members
    // initialise in declaration order.
    testing_support::TestSandbox sandbox;
    std::string updates = sandbox.InstallDir() + "Updates/";
    std::string app = sandbox.InstallDir();
};

// On one file system the request only records the pair. Both files stay untouched until the apply
// step moves the source over the target and removes the entry.
TEST_F(ReplaceAtRestartTest, SameFileSystemChangesNothingUntilTheServiceApplies) {
    WriteFile(updates + "vigilor", "new");
    WriteFile(app + "vigilor", "old");

    foundation::RestartReplace(updates + "vigilor", app + "vigilor");

    EXPECT_EQ(ReadFile(app + "vigilor"), "old");
    EXPECT_EQ(ReadFile(updates + "vigilor"), "new");
    auto pending = foundation::ReadPendingReplacements();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].source, updates + "vigilor");
    EXPECT_EQ(pending[0].target, app + "vigilor");

    auto applied = foundation::ApplyPendingReplacements();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_TRUE(applied[0].done) << applied[0].error;
    EXPECT_EQ(ReadFile(app + "vigilor"), "new");
    EXPECT_FALSE(fs::exists(updates + "vigilor"));
    EXPECT_TRUE(foundation::ReadPendingReplacements().empty());
}

// A signal that interrupts the wait for the pending list's lock fails the
// request, and the lock file is not left open.
TEST_F(ReplaceAtRestartTest, InterruptedLockWaitClosesTheLockFile) {
    WriteFile(updates + "vigilor", "new");
    // This first call creates the lock file, so the test can open it below.
    foundation::RestartReplace(updates + "vigilor", app + "vigilor"); // makes the lock file
    platform::Descriptor held(
        ::open((foundation::PendingReplaceListPath() + ".lock").c_str(), O_RDWR | O_CLOEXEC));
    // The test holds an exclusive lock on its own open of the file, so the second RestartReplace
    // must block waiting for it.
    ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
    struct sigaction interrupt {};
    struct sigaction previous {};
    // The handler does nothing. It is installed only so SIGALRM interrupts the blocked flock
    // instead of ending the process.
    interrupt.sa_handler = [](int) {}; // without SA_RESTART: the wait ends with EINTR
    ::sigaction(SIGALRM, &interrupt, &previous);
    // Counted after the test's own descriptor is open, so any descriptor the failing call leaves
    // behind shows up as a difference.
    std::size_t before = testing_support::OpenDescriptorCount();
    // The timer repeats every 50 ms, because a single signal could arrive before the wait begins
    // and then have no effect.
    itimerval repeated{{0, 50000}, {0, 50000}}; // until the wait has begun
    ::setitimer(ITIMER_REAL, &repeated, nullptr);

    EXPECT_THROW(foundation::RestartReplace(updates + "vigilor", app + "vigilor"),
                 foundation::Win32Error);

    // The timer is stopped and the previous handler restored before the count is checked, so later
    // tests get no stray SIGALRM.
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    EXPECT_EQ(testing_support::OpenDescriptorCount(), before);
}

// The target was 0755 and the source 0644. After the apply step the target keeps 0755 while its
// content becomes the source's.
TEST_F(ReplaceAtRestartTest, ReplacedProgramKeepsItsAccessMode) {
    WriteFile(updates + "vigilor", "new");
    WriteFile(app + "vigilor", "old");
    fs::permissions(updates + "vigilor", fs::perms(0644));
    fs::permissions(app + "vigilor", fs::perms(0755));
    foundation::RestartReplace(updates + "vigilor", app + "vigilor");

    foundation::ApplyPendingReplacements();

    EXPECT_EQ(ReadFile(app + "vigilor"), "new");
    EXPECT_EQ(fs::status(app + "vigilor").permissions(), fs::perms(0755));
}

// An empty target is recorded as is. At apply time the source is deleted rather than moved.
TEST_F(ReplaceAtRestartTest, EmptyTargetDeletesTheSourceAtTheNextStart) {
    WriteFile(updates + "old.txt", "x");
    foundation::RestartReplace(updates + "old.txt", "");

    auto pending = foundation::ReadPendingReplacements();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].target, "");
    EXPECT_TRUE(fs::exists(updates + "old.txt"));

    foundation::ApplyPendingReplacements();
    EXPECT_FALSE(fs::exists(updates + "old.txt"));
}

// Entries run in request order: a into file, gone (already removed) fails with an error text, then
// b overwrites file. The final content second proves the order, and the failure does not stop
// later entries or keep anything pending.
TEST_F(ReplaceAtRestartTest, EntriesAreAppliedInOrderAndAFailingOneIsReported) {
    WriteFile(updates + "a", "first");
    WriteFile(updates + "b", "second");
    WriteFile(updates + "gone", "x");
    foundation::RestartReplace(updates + "a", app + "file");
    foundation::RestartReplace(updates + "gone", app + "other");
    foundation::RestartReplace(updates + "b", app + "file");
    fs::remove(updates + "gone");

    auto applied = foundation::ApplyPendingReplacements();

    ASSERT_EQ(applied.size(), 3u);
    EXPECT_TRUE(applied[0].done);
    EXPECT_FALSE(applied[1].done);
    EXPECT_FALSE(applied[1].error.empty());
    EXPECT_TRUE(applied[2].done);
    EXPECT_EQ(ReadFile(app + "file"), "second");
    EXPECT_FALSE(fs::exists(app + "other"));
    EXPECT_TRUE(foundation::ApplyPendingReplacements().empty());
}

TEST_F(ReplaceAtRestartTest, TargetOnAnotherFileSystemGetsItsFolderAndATemporaryCopy) {
    // Runs only when /dev/shm and the sandbox root report different devices, because the
    // cross-file-system path is taken only then.
    struct stat shm {
    }, root{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(sandbox.Root().c_str(), &root) != 0 ||
        shm.st_dev == root.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    std::string source = "/dev/shm/vigilor-replace-" + std::to_string(::getpid());
    WriteFile(source, "new");

    // The source moves right away into a tmp-prefixed file in the target's folder, which is
    // created for it. The pending entry then points at that copy, and the target itself is not
    // created yet.
    foundation::RestartReplace(source, app + "bin/vigilor");

    EXPECT_FALSE(fs::exists(source));
    auto temps = FilesStartingWith(app + "bin", "tmp");
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(ReadFile(temps[0]), "new");
    auto pending = foundation::ReadPendingReplacements();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].source, temps[0]);
    EXPECT_FALSE(fs::exists(app + "bin/vigilor"));
}

TEST_F(ReplaceAtRestartTest, SameFileSystemCreatesNoFolderBeforeTheRestart) {
    WriteFile(updates + "pomoc.sbd", "new");

    // On one file system the target's missing folder is not created at request time.
    foundation::RestartReplace(updates + "pomoc.sbd", app + "help/pomoc.sbd");

    EXPECT_FALSE(fs::exists(app + "help"));
    ASSERT_EQ(foundation::ReadPendingReplacements().size(), 1u);
}

TEST_F(ReplaceAtRestartTest, MissingSourceRaisesTheNamedErrorAndSchedulesNothing) {
    try {
        foundation::RestartReplace(updates + "missing", app + "vigilor");
        FAIL() << "no error raised";
    } catch (const foundation::Win32Error& e) {
        // The error carries errno, and its text names the failing step followed by strerror for
        // that code. No entry is recorded.
        EXPECT_EQ(e.Code(), ENOENT);
        EXPECT_EQ(std::string(e.what()),
                  "Błąd Win32. Funkcja: RestartReplace.MoveFileEx Kod: " + std::to_string(ENOENT) +
                      ".\n" + std::strerror(ENOENT));
    }
    EXPECT_TRUE(foundation::ReadPendingReplacements().empty());
}

TEST_F(ReplaceAtRestartTest, NameWithALineBreakIsRefused) {
    // A source name containing a line break raises and records nothing.
    WriteFile(updates + "a\nb", "x");
    EXPECT_THROW(foundation::RestartReplace(updates + "a\nb", app + "x"), foundation::Win32Error);
    EXPECT_TRUE(foundation::ReadPendingReplacements().empty());
}

TEST(RaiseWin32ErrorTest, WithoutAnErrorCodeGivesTheGenericText) {
    // errno is cleared first, so the raised error has code 0 and the generic text without a
    // function name.
    errno = 0;
    try {
        foundation::RaiseWin32Error("Op");
    } catch (const foundation::Win32Error& e) {
        EXPECT_STREQ(e.what(), "A Win32 API function failed");
        EXPECT_EQ(e.Code(), 0);
    }
}

TEST_F(ReplaceAtRestartTest, TempFileNameIsANewEmptyFileWithThePrefix) {
    std::string name = foundation::MakeTempFileName(app, "tmp");
    // app ends with a slash, so its parent_path is the install folder itself. The name must land
    // there, begin with the prefix, exist as an empty file and differ on each call.
    EXPECT_EQ(fs::path(name).parent_path(), fs::path(app).parent_path());
    EXPECT_TRUE(fs::path(name).filename().string().starts_with("tmp"));
    EXPECT_EQ(fs::file_size(name), 0u);
    EXPECT_NE(foundation::MakeTempFileName(app, "tmp"), name);
    // A folder that does not exist makes the call raise instead of returning a name.
    EXPECT_THROW(foundation::MakeTempFileName(app + "missing", "tmp"), foundation::Win32Error);
}

struct WinInitCase {
    const char* name;
    const char* before; // nullptr: no WININIT.INI yet
    const char* target;
    const char* after;
};

void PrintTo(const WinInitCase& c, std::ostream* os) {
    *os << c.name;
}

class WinInitTest : public ::testing::TestWithParam<WinInitCase> {
protected:
    testing_support::TestSandbox sandbox;
    // Stands for the Windows folder that holds WININIT.INI, inside the sandbox.
    std::string windows = sandbox.Root() + "/windows";
};

// The entry target=source is added after the last line of the rename section, whose header is
// matched regardless of case. A missing file or section is created, every line is rewritten with
// CR LF, and an empty target becomes NUL. No temporary file is left in the folder.
TEST_P(WinInitTest, EntryEndsTheRenameSection) {
    const auto& c = GetParam();
    fs::create_directories(windows);
    if (c.before)
        WriteFile(windows + "/WININIT.INI", c.before);

    foundation::RestartReplaceWinInit("C:\\UPD\\NEW.EXE", c.target, windows);

    EXPECT_EQ(ReadFile(windows + "/WININIT.INI"), c.after);
    EXPECT_TRUE(FilesStartingWith(windows, "tmp").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WinInitTest,
    ::testing::Values(
        WinInitCase{"NoFile", nullptr, "C:\\APP\\APP.EXE",
                    "[rename]\r\nC:\\APP\\APP.EXE=C:\\UPD\\NEW.EXE\r\n"},
        WinInitCase{"EmptyTargetDeletes", nullptr, "", "[rename]\r\nNUL=C:\\UPD\\NEW.EXE\r\n"},
        WinInitCase{"RenameThenOther", "[Rename]\r\nA=B\r\nC=D\r\n[other]\r\nx=1\r\n", "T",
                    "[Rename]\r\nA=B\r\nC=D\r\nT=C:\\UPD\\NEW.EXE\r\n[other]\r\nx=1\r\n"},
        WinInitCase{"OtherThenRename", "[other]\r\nx=1\r\n[rename]\r\nA=B\r\n", "T",
                    "[other]\r\nx=1\r\n[rename]\r\nA=B\r\nT=C:\\UPD\\NEW.EXE\r\n"},
        WinInitCase{"NoRenameSection", "[other]\nx=1\n", "T",
                    "[other]\r\nx=1\r\n[rename]\r\nT=C:\\UPD\\NEW.EXE\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
