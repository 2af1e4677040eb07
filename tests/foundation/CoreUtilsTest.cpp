/*
 * Covers a set of core helpers. These are the message format of internal errors, path separators,
 * raw file reads and writes, and file dates in the day-fraction encoding of EncodeDate. They also
 * include command-line splitting, starting a program and waiting for it, the application settings
 * object TQMApp, and the owning list TObjectList. File tests run inside a TestSandbox root, so
 * each one works on fresh files.
 */
#include "foundation/core/Exception.h"
#include "foundation/core/IOUtils.h"
#include "foundation/core/InternalError.h"
#include "foundation/core/ObjectList.h"
#include "foundation/core/QMApp.h"
#include "foundation/core/WinTools.h"
#include "platform/process/Process.h"
#include "tests/common/TestSandbox.h"

#include <array>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace foundation {
namespace {

TEST(InternalErrorTest, MessageCarriesTheIdentifierFirst) {
    try {
        // The message is "Internal Error with ID: ", then the ID, then " and message: ", then the
        // text. The graph coding tests expect the same form.
        RaiseInternalError("ZRT62", "Unexpected Hex64 string length!");
        FAIL() << "RaiseInternalError returned";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(),
                     "Internal Error with ID: ZRT62 and message: Unexpected Hex64 string length!");
    }
}

TEST(BackslashTest, AddsTheSeparatorOnce) {
    std::string path = "/opt/data";
    AddBackslash(path);
    EXPECT_EQ(path, "/opt/data/");
    // A second call must not add another separator.
    AddBackslash(path);
    EXPECT_EQ(path, "/opt/data/");
    // An empty path still gets the separator.
    EXPECT_EQ(WithBackslash(""), "/");
}

class FileDataTest : public testing::Test {
protected:
    std::string Path(const char* name) const { return sandbox_.Root() + "/" + name; }
    testing_support::TestSandbox sandbox_;
};

TEST_F(FileDataTest, ShortFileFillsTheStartAndReportsFalse) {
    std::ofstream(Path("ten"), std::ios::binary) << "0123456789";
    std::array<char, 736> buffer;
    buffer.fill('#');
    // A 10-byte file read into a 736-byte buffer fills the first ten bytes, leaves the rest with
    // its fill, and reports false.
    EXPECT_FALSE(ReadFileData(Path("ten"), buffer.data(), buffer.size()));
    EXPECT_EQ(std::string(buffer.data(), 10), "0123456789");
    EXPECT_EQ(buffer[10], '#');
    EXPECT_EQ(buffer[735], '#');
    EXPECT_FALSE(ReadFileData(Path("missing"), buffer.data(), buffer.size()));
    // Asking for no more than the file holds reports true.
    EXPECT_TRUE(ReadFileData(Path("ten"), buffer.data(), 4));
}

TEST_F(FileDataTest, WritingOverALongerFileKeepsItsTail) {
    std::ofstream(Path("long"), std::ios::binary) << "abcdefghij";
    // Only the first three bytes are replaced. The file is not truncated, so its tail stays.
    EXPECT_TRUE(WriteFileData(Path("long"), "XYZ", 3));
    std::string content;
    std::getline(std::ifstream(Path("long")), content);
    EXPECT_EQ(content, "XYZdefghij");
    EXPECT_TRUE(WriteFileData(Path("new"), "12", 2));
    std::getline(std::ifstream(Path("new")), content);
    EXPECT_EQ(content, "12");
}

TEST_F(FileDataTest, FileDateTimeIsTheLocalLastWriteTime) {
    std::ofstream(Path("dated.txt")) << "x";
    std::tm local{};
    local.tm_year = 2004 - 1900;
    // tm_mon counts from zero, so 1 is February. tm_isdst -1 lets mktime decide on daylight
    // saving.
    local.tm_mon = 1;
    local.tm_mday = 29;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    utimbuf times{std::mktime(&local), std::mktime(&local)};
    ASSERT_EQ(::utime(Path("dated.txt").c_str(), &times), 0);
    // Noon is half a day, hence the 0.5 added to the date.
    EXPECT_DOUBLE_EQ(FileDateTime(Path("dated.txt")), EncodeDate(2004, 2, 29) + 0.5);
    // A wildcard pattern takes the time of the matching file, and no match gives 0.
    EXPECT_DOUBLE_EQ(FileDateTime(Path("dat*.txt")), EncodeDate(2004, 2, 29) + 0.5);
    EXPECT_EQ(FileDateTime(Path("nothing*")), 0);
}

TEST(FileTimeTest, ZeroFileTimeTakesThePackedDate) {
    // 2004-02-29 12:30:10 packed as a DOS date-time.
    std::int32_t packed =
        ((2004 - 1980) << 25) | (2 << 21) | (29 << 16) | (12 << 11) | (30 << 5) | 5;
    // With a zero timespec the packed value is used. The year minus 1980 starts at bit 25, month
    // at bit 21, day at bit 16, hour at bit 11, minute at bit 5, and halved seconds sit in the low
    // bits, so 5 means 10 seconds. 12:30:10 is 45010 of 86400 seconds.
    EXPECT_DOUBLE_EQ(FileTimeToDateTimeEx(timespec{0, 0}, packed),
                     EncodeDate(2004, 2, 29) + (12 * 3600 + 30 * 60 + 10) / 86400.0);
}

TEST(CommandLineTest, QuotesGroupBlanks) {
    EXPECT_EQ(SplitCommandLine("\"/opt/my dir/prog\" /s  x"),
              (std::vector<std::string>{"/opt/my dir/prog", "/s", "x"}));
    // An empty quoted pair still makes an argument, while blanks alone make none.
    EXPECT_EQ(SplitCommandLine("a \"\" b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(SplitCommandLine("   ").empty());
    EXPECT_EQ(SplitCommandLine("a\t\"b\tc\""), (std::vector<std::string>{"a", "b\tc"}));
}

TEST(RunProgramTest, StartsAndWaitsAndReportsAMissingProgram) {
    testing_support::TestSandbox sandbox;
    std::string marker = sandbox.Root() + "/ran";
    // Reading the marker right after the call relies on RunProgram not returning before the
    // program has written it.
    EXPECT_TRUE(RunProgram("/bin/sh -c \"echo ok > " + marker + "\""));
    std::string content;
    std::getline(std::ifstream(marker), content);
    EXPECT_EQ(content, "ok") << "RunProgram returned before the program was idle";
    EXPECT_FALSE(RunProgram(sandbox.Root() + "/no-such-program"));
    // An empty command line fails, just as a missing program does.
    EXPECT_FALSE(RunProgram(""));
}

class QMAppTest : public testing::Test {
protected:
    static std::string ProgramFolder() {
        std::string program = platform::ProgramPath();
        // Keeps the trailing slash, matching the form of AppDir.
        return program.substr(0, program.rfind('/') + 1);
    }
};

TEST_F(QMAppTest, KnowsItsFoldersKeysAndVersion) {
    TQMApp app("VigilorX");
    EXPECT_EQ(app.AppCode, "VigilorX");
    EXPECT_EQ(app.AppName, "VigilorX");
    EXPECT_EQ(app.AppDir, ProgramFolder());
    EXPECT_EQ(app.DBDir, ProgramFolder() + "DB/");
    EXPECT_EQ(app.RegRoot, HKEY_CURRENT_USER);
    EXPECT_EQ(app.RegKey, "\\SOFTWARE\\Quillmoor\\VigilorX");
    EXPECT_EQ(app.FormsKey, "\\SOFTWARE\\Quillmoor\\VigilorX\\Forms\\");
    EXPECT_EQ(app.GridsKey, "\\SOFTWARE\\Quillmoor\\VigilorX\\Grids\\");
    EXPECT_EQ(app.IniFileName, ProgramFolder() + "VigilorX.ini");
    EXPECT_EQ(app.DBVersion, "1.0");
    EXPECT_FALSE(app.Version.empty());
}

TEST_F(QMAppTest, SetAppCodeMovesKeysOnlyForANewCode) {
    TQMApp app("First");
    app.RegKey = "kept";
    // Setting the same code again leaves the hand-set RegKey untouched.
    app.SetAppCode("First");
    EXPECT_EQ(app.RegKey, "kept");
    // A new code rebuilds the registry keys and the ini file name, while AppName keeps the first
    // code.
    app.SetAppCode("Second");
    EXPECT_EQ(app.RegKey, "\\SOFTWARE\\Quillmoor\\Second");
    EXPECT_EQ(app.IniFileName, ProgramFolder() + "Second.ini");
    EXPECT_EQ(app.AppName, "First");
}

TEST_F(QMAppTest, AppInfoWithAndWithoutIniFile) {
    testing_support::TestSandbox sandbox;
    TQMApp app("NoIniHere");
    app.IniFileName = sandbox.Root() + "/missing.ini";
    std::vector<std::string> lines;
    app.AddAppInfo(lines);
    // Without an ini file the Content line stays empty. Ten lines come out in all, ending with the
    // database version.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], ">>>> Ini File <<<<");
    EXPECT_EQ(lines[1], "IniFile: " + app.IniFileName);
    EXPECT_EQ(lines[2], "Content: ");
    EXPECT_EQ(lines[3], ">>>> App Info <<<<");
    EXPECT_EQ(lines.back(), "DBVersion: 1.0");
    EXPECT_EQ(lines.size(), 10u);

    app.IniFileName = sandbox.Root() + "/app.ini";
    std::ofstream(app.IniFileName) << "[Main]\r\nSkin=2\r\n";
    lines.clear();
    app.AddAppInfo(lines);
    // The ini content follows Content line by line, split at CR LF, and is followed by a line
    // holding one blank before the App Info header.
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + 2, lines.begin() + 7),
        (std::vector<std::string>{"Content: ", "[Main]", "Skin=2", " ", ">>>> App Info <<<<"}));
}

// Appends its id to the shared vector when destroyed, so the order of deletions can be checked.
struct Tracked {
    explicit Tracked(std::vector<int>& freed, int id) : freed_(freed), id_(id) {}
    ~Tracked() { freed_.push_back(id_); }
    std::vector<int>& freed_;
    int id_;
};

TEST(ObjectListTest, FreesItsObjectsFromTheFirstOn) {
    std::vector<int> freed;
    {
        TObjectList<Tracked> list;
        // Add returns the index of the new object, 0 to 3 here.
        for (int id = 1; id <= 4; ++id)
            EXPECT_EQ(list.Add(std::make_unique<Tracked>(freed, id)),
                      static_cast<std::size_t>(id - 1));
        // Deleting index 1 destroys object 2 at once and shifts object 3 into its place.
        list.DeleteAndFree(1);
        EXPECT_EQ(freed, std::vector<int>{2});
        EXPECT_EQ(list.Count(), 3u);
        EXPECT_EQ(list[1]->id_, 3);
    }
    // Leaving the scope destroys the remaining objects from the first index on: 1, 3, 4.
    EXPECT_EQ(freed, (std::vector<int>{2, 1, 3, 4}));
}

} // namespace
} // namespace foundation
