/*
 * Tests how an update's replace.ini is applied. ExpandFolderPlaceholders swaps the three %name%
 * markers for folders. ApplyReplaceIni reads the file as Windows-1250, takes each name=target line
 * from the replace section, expands the target and schedules the matching file from the updates
 * folder through RestartReplace. When any entry fails, the function returns false, logs the error,
 * deletes the sources and leaves nothing pending.
 */
#include "agent/update/ReplaceIni.h"

#include "foundation/core/ReplaceAtRestart.h"
#include "platform/codepage/Codepage.h"
#include "tests/agent/update/UpdateFixture.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct ExpandCase {
    const char* text;
    const char* expanded;
};

void PrintTo(const ExpandCase& c, std::ostream* os) {
    *os << c.text;
}

class ExpandFolderPlaceholdersTest : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandFolderPlaceholdersTest, EveryOccurrenceIsReplacedCaseSensitively) {
    // In this order: the %windir%, %winsysdir% and %appdir% folders, as the expansion cases show.
    const agent::FolderPlaceholders folders{"/win", "/win/sys", "/opt/vigilor"};
    EXPECT_EQ(agent::ExpandFolderPlaceholders(GetParam().text, folders), GetParam().expanded);
}

// Each occurrence is replaced, repeated markers included. Markers in another letter case, and text
// without markers, come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Texts, ExpandFolderPlaceholdersTest,
    ::testing::Values(ExpandCase{"%appdir%/x", "/opt/vigilor/x"},
                      ExpandCase{"%windir%|%winsysdir%|%appdir%", "/win|/win/sys|/opt/vigilor"},
                      ExpandCase{"%appdir%%appdir%", "/opt/vigilor/opt/vigilor"},
                      ExpandCase{"%APPDIR%/x", "%APPDIR%/x"}, ExpandCase{"bez", "bez"},
                      ExpandCase{"", ""}));

class ReplaceIniTest : public update_tests::InstallationTest {
protected:
    // The ini text is written in Windows-1250 into the updates folder. windir maps to the sandbox
    // root, winsysdir to installDir plus lib, and appdir to installDir without its trailing slash.
    // The public key is passed to the signature check, and every log line the call produces is
    // kept in log.
    bool Apply(const std::string& iniText) {
        const std::string ini = UpdateFile("replace.ini", platform::ToCp1250(iniText));
        const agent::FolderPlaceholders folders{sandbox.Root(), installDir + "lib",
                                                installDir.substr(0, installDir.size() - 1)};
        return agent::ApplyReplaceIni(ini, folders, key.PublicHex(),
                                      [this](const std::string& line) { log.push_back(line); });
    }

    std::vector<std::string> log;
};

// Only the replace section counts; lines before it and in other sections are ignored. A target
// naming a folder, with or without a trailing slash, gets the source's file name appended, while a
// full file path is kept. An empty value is skipped and its source left in place.
TEST_F(ReplaceIniTest, TargetsAreFilesOrFoldersAndEmptyValuesAreSkipped) {
    UpdateFile("vigilor", "a");
    UpdateFile("libvnetf.so", "b");
    UpdateFile("pomoc.sbd", "c");
    UpdateFile("pominięty", "d");

    EXPECT_TRUE(Apply("; komentarz\r\n[inne]\r\nvigilor=/etc/\r\n[Replace]\r\n"
                      "vigilor=%appdir%\r\nlibvnetf.so=%winsysdir%/\r\n"
                      "pomoc.sbd=%appdir%/vigilor.sbd\r\npominięty=\r\n"));

    auto pending = foundation::ReadPendingReplacements();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].target, installDir + "vigilor");
    EXPECT_EQ(pending[1].target, installDir + "lib/libvnetf.so");
    EXPECT_EQ(pending[2].source, updatesDir + "pomoc.sbd");
    EXPECT_EQ(pending[2].target, installDir + "vigilor.sbd");
    EXPECT_TRUE(fs::exists(updatesDir + "pominięty"));
    EXPECT_TRUE(log.empty());
}

TEST_F(ReplaceIniTest, MissingSourceFailsAndDeletesEverySource) {
    UpdateFile("vigilor", "a");

    // brak has no file in the updates folder. Its failure is logged with the signature message,
    // and vigilor's source is deleted too, so nothing is scheduled.
    EXPECT_FALSE(Apply("[replace]\r\nvigilor=%appdir%\r\nbrak=%appdir%\r\n"));

    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              "Błąd instalacji pliku " + updatesDir + "brak Brak prawidłowego podpisu pliku");
    EXPECT_FALSE(fs::exists(updatesDir + "vigilor"));
    EXPECT_TRUE(foundation::ReadPendingReplacements().empty());
}

TEST_F(ReplaceIniTest, FileWithoutTheSectionSchedulesNothing) {
    // Without a replace section the call succeeds and schedules nothing.
    EXPECT_TRUE(Apply("[other]\r\nvigilor=%appdir%\r\n"));
    EXPECT_TRUE(foundation::ReadPendingReplacements().empty());
}

} // namespace
