/*
 * Exercises the install-path helpers with each test's files kept under its own TestSandbox.
 * WriteInstallPath stores the value that InstallDir reads back, and ProgramFileList and the start
 * functions then build paths from that folder. Message boxes are captured only while the log
 * variable names a file, so tests set it just before the call under test and unset it before
 * reading the log. Program starts are observed through scripts or a recording program that append
 * their arguments to a file the test then reads or polls.
 */
#include "foundation/core/InstallPath.h"

#include "foundation/core/Exception.h"
#include "foundation/core/ProgramFiles.h"
#include "foundation/core/RegUtils.h"
#include "foundation/core/UrlSplit.h"
#include "platform/notify/MessageBox.h"
#include "platform/registry/RegistryKey.h"
#include "platform/sysinfo/SystemInfo.h"
#include "tests/common/FileText.h"
#include "tests/common/RecordingProgram.h"
#include "tests/common/ScopedPathPrefix.h"
#include "tests/common/TestSandbox.h"
#include "tests/foundation/ChildProcess.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace foundation {
namespace {

namespace fs = std::filesystem;

// Stores value under the same local-machine key and value name that InstallDir reads in the tests
// below.
void WriteInstallPath(const std::string& value) {
    SetRegistryString(HKEY_LOCAL_MACHINE, kVigilorKey, kInstallPathValue, value);
}

// An absent value is not an error: InstallDir returns empty and shows no box at all.
TEST(InstallDirTest, MissingValueGivesEmptyAndNoBox) {
    testing_support::TestSandbox sandbox;
    std::string boxes = sandbox.Root() + "/boxes.log";
    ::setenv(platform::kMessageBoxLogVariable, boxes.c_str(), 1);
    // The log variable is set only around this call, so only boxes raised by InstallDir land in
    // the log.
    EXPECT_EQ(InstallDir(), "");
    ::unsetenv(platform::kMessageBoxLogVariable);
    EXPECT_TRUE(platform::ReadCapturedMessageBoxes(boxes).empty());
}

// A final slash is appended when missing, so /opt/vigilor becomes /opt/vigilor/ and callers can
// append file names directly.
TEST(InstallDirTest, ValueGetsATrailingSeparator) {
    testing_support::TestSandbox sandbox;
    WriteInstallPath("/opt/vigilor");
    EXPECT_EQ(InstallDir(), "/opt/vigilor/");
}

TEST(InstallDirTest, UnreadableRegistryShowsTheInitialisationBox) {
    testing_support::TestSandbox sandbox;
    WriteInstallPath("/opt/vigilor/");
    // Overwrites every values.ini under the local-machine hive folder with non-registry text, so
    // the stored value exists but cannot be read.
    for (const auto& entry : fs::recursive_directory_iterator(
             platform::RegistryKey::HiveFolder(platform::Hive::LocalMachine)))
        if (entry.is_regular_file() && entry.path().filename() == "values.ini")
            std::ofstream(entry.path()) << "not a registry file\n";
    std::string boxes = sandbox.Root() + "/boxes.log";
    ::setenv(platform::kMessageBoxLogVariable, boxes.c_str(), 1);
    // Unlike a missing value, a read failure still yields empty but shows exactly one box with the
    // initialisation caption.
    EXPECT_EQ(InstallDir(), "");
    ::unsetenv(platform::kMessageBoxLogVariable);
    auto shown = platform::ReadCapturedMessageBoxes(boxes);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Vigilor - Błąd (UCommon.Initialization)");
    EXPECT_FALSE(shown[0].text.empty());
}

TEST(ProgramTableTest, NamesAndLookup) {
    EXPECT_STREQ(ProgramTable[0], "vigilor");
    EXPECT_STREQ(ProgramTable[1], "vigilortray");
    EXPECT_STREQ(ProgramTable[2], "vigilorupdate");
    EXPECT_STREQ(ProgramTable[3], "xupdate");
    EXPECT_STREQ(ProgramTable[4], "xupdatew");
    // Lookup ignores case, so a mixed-case name finds index 1, but it needs the whole name: a
    // suffix or an extension finds nothing.
    EXPECT_EQ(ProgramIndex("VigilorTray"), 1);
    EXPECT_EQ(ProgramIndex("xupdatew"), 4);
    EXPECT_EQ(ProgramIndex("vigilor-renamed"), std::nullopt);
    EXPECT_EQ(ProgramIndex("vigilor.exe"), std::nullopt);
}

TEST(ProgramFileListTest, ListsInstalledFilesThenTheSystemFiles) {
    testing_support::TestSandbox sandbox;
    std::string dir = sandbox.InstallDir();
    WriteInstallPath(dir);
    fs::create_directories(dir + "DB/sub");
    fs::create_directories(dir + "Data");
    for (const char* file : {"vigilor", "vigilortray", "DB/user.db", "DB/sub/x", "Data/block.html"})
        std::ofstream(dir + file) << "x";
    // ProgramFileList appends rather than replaces, so "kept" stays first, then the installed
    // files including those in DB's subfolder, then four fixed files in the system folder.
    std::vector<std::string> list{"kept"};
    ProgramFileList(list);
    std::string system = platform::SystemFolder();
    EXPECT_EQ(list, (std::vector<std::string>{"kept", dir + "vigilor", dir + "vigilortray",
                                              dir + "DB/user.db", dir + "DB/sub/x",
                                              dir + "Data/block.html", system + "libvnetlay.so",
                                              system + "libvnetf.so", system + "libvigilorie.so",
                                              system + "vigilorservice"}));
}

// Scripts in the places of the console and the updater that record their
// arguments.
class NeighbourStartTest : public testing::Test {
protected:
    // Points the install path at the sandbox and writes two shell scripts that append their name
    // and bracketed arguments to started_; mode 0755 makes them runnable.
    void SetUp() override {
        WriteInstallPath(sandbox_.InstallDir());
        for (const char* program : {"vigilor", "vigilorupdate"}) {
            std::string path = sandbox_.InstallDir() + program;
            std::ofstream(path) << "#!/bin/sh\necho \"" << program << " [$*]\" >> " << started_
                                << "\n";
            fs::permissions(path, fs::perms(0755));
        }
    }

    testing_support::TestSandbox sandbox_;
    // Initialised from sandbox_, so it must stay declared after it; members are built in
    // declaration order.
    std::string started_ = sandbox_.Root() + "/started";
};

TEST_F(NeighbourStartTest, ConsoleIsStartedAndAwaited) {
    EXPECT_TRUE(StartConsole());
    // No polling is needed because StartConsole waits for the script to end; no arguments shows as
    // [].
    EXPECT_EQ(testing_support::ReadFile(started_), "vigilor []\n");
}

TEST_F(NeighbourStartTest, UpdaterStartsItsHiddenRun) {
    EXPECT_TRUE(StartUpdaterTray());
    // The updater is not awaited, so the test polls until the script has written its /tray line.
    EXPECT_TRUE(foundation_test::WaitForText(started_, "vigilorupdate [/tray]\n"));
}

TEST_F(NeighbourStartTest, MissingConsoleOrUpdaterIsReported) {
    fs::remove(sandbox_.InstallDir() + "vigilor");
    fs::remove(sandbox_.InstallDir() + "vigilorupdate");
    // With both scripts removed, each start reports failure by returning false.
    EXPECT_FALSE(StartConsole());
    EXPECT_FALSE(StartUpdaterTray()) << "a missing updater must not go to the desktop's opener";
}

TEST(SetRegistryStringTest, WritesAndCreatesTheKey) {
    testing_support::TestSandbox sandbox;
    // The key path does not exist beforehand, so SetRegistryString must create it; the non-ASCII
    // value must read back equal through a read-only open.
    SetRegistryString(HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Quillmoor\\Test\\New", "Name", "wartość");
    auto key = platform::RegistryKey::Open(platform::Hive::LocalMachine,
                                           "\\SOFTWARE\\Quillmoor\\Test\\New",
                                           platform::Access::Read, false);
    EXPECT_EQ(key.ReadString("Name"), "wartość");
}

TEST(SetRegistryStringTest, KeyAnUnprivilegedUserMayNotCreateRaisesTheMessage) {
    testing_support::TestSandbox sandbox;
    std::string result = sandbox.Root() + "/result";
    foundation_test::CreateSharedFile(result);
    // The write runs in a forked child that drops to kNobody, group first because after setuid the
    // group could no longer be changed; the parent reads the child's result file after waitpid.
    pid_t child = ::fork();
    if (child == 0) {
        ::setgid(foundation_test::kNobody);
        ::setuid(foundation_test::kNobody);
        std::ofstream out(result);
        try {
            SetRegistryString(HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Quillmoor\\Nope", "Var", "x");
            // Reaching this line means the write succeeded, which fails the expectation below.
            out << "written";
        } catch (const Exception& error) {
            out << error.what();
        }
        // Closing flushes the stream before _exit, which skips destructors and would drop buffered
        // text.
        out.close();
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    // The message names the hive key as a number, then the subkey and the value name; the double
    // space is part of it.
    EXPECT_EQ(testing_support::ReadFile(result),
              "Nie mogę otworzyć klucza:  key = -2147483646, subkey = \\SOFTWARE\\Quillmoor\\Nope, "
              "var = Var");
}

class BrowserTest : public testing::Test {
protected:
    // A stand-in for the desktop's opener that records what it was given.
    void SetUp() override {
        fs::create_directories(sandbox_.Root() + "/bin");
        opened_ = testing_support::PlaceRecordingProgram(sandbox_.Root() + "/bin/xdg-open");
    }

    testing_support::TestSandbox sandbox_;
    // Built from sandbox_.Root(), so it must follow sandbox_ in declaration order.
    testing_support::ScopedPathPrefix path_{sandbox_.Root() + "/bin"};
    std::string opened_;
};

TEST_F(BrowserTest, AddressWithoutProtocolIsOpenedAsHttp) {
    OpenUrlInBrowser("www.a.pl/x.html");
    EXPECT_TRUE(foundation_test::WaitForText(opened_, "http://www.a.pl/x.html\n"));
}

TEST_F(BrowserTest, AddressWithProtocolIsOpenedUnchanged) {
    OpenUrlInBrowser("https://b.pl/");
    EXPECT_TRUE(foundation_test::WaitForText(opened_, "https://b.pl/\n"));
    // Reading the whole file after the wait shows the address was passed once and unaltered.
    EXPECT_EQ(testing_support::ReadFile(opened_), "https://b.pl/\n");
}

} // namespace
} // namespace foundation
