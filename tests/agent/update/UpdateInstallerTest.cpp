/*
 * Drives the update installer end to end against the sandboxed installation. Each test puts files
 * into the Updates folder, lists them in update.lst and runs InstallUpdates through a new
 * installer built on the fixture's host. It then checks the url and version tables, which files
 * remain, the update.log lines, pending replacements and the progress messages a ProgressReceiver
 * recorded. Parameterized suites cover missing or tampered signatures, replace.ini entries that
 * leave their folders, difference files that fail partway, and a signed update.man list that
 * vouches for downloads. The version number is read before each test, so a failed run can be
 * checked as leaving it unchanged.
 */
#include "agent/update/UpdateInstaller.h"

#include "foundation/core/AgentChannel.h"
#include "foundation/core/ReplaceAtRestart.h"
#include "foundation/update/UpdateManifest.h"
#include "platform/codepage/Codepage.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/agent/update/UpdateFixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using foundation::MAKELONG;
using testing_support::ReadFile;
using testing_support::WriteFile;
using update_tests::Row;
using Messages = std::vector<std::pair<std::uint32_t, std::int32_t>>;

// The header line names the columns. Each "+" line adds one url row, and `allow` 0 or 1 reads back
// as "False" or "True". The third row is only checked by the retry in FailingDifferenceFileTest.
const std::string kUrlDiff = "#\tfields\thost\tpath\tdocument\tcategory\tallow\r\n"
                             "+\tnowa-strona.pl\t\t\tP\t0\r\n"
                             "+\tdozwolona.pl\t/nauka/\t\tS\t1\r\n"
                             "+\ttrzecia.pl\t\t\tV\t0\r\n";

class UpdateInstallerTest : public update_tests::InstallationTest {
protected:
    // The base constructor has already opened the database, so the current version can be read
    // before the test changes anything.
    UpdateInstallerTest() : previousVersion(LastVersionRow()[0]) {}

    // The update.log lines without their time stamps, as UTF-8.
    std::vector<std::string> LogMessages() {
        std::vector<std::string> messages;
        // The log is Windows-1250 on disk. Converting it to UTF-8 lets the lines be compared with
        // the Polish literals in this file.
        std::string text = platform::FromCp1250(ReadFile(updatesDir + "update.log"));
        // Only CRLF-terminated lines are taken, so trailing text without a line end is dropped.
        for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            std::string line = text.substr(start, end - start);
            // Everything after the first tab is kept. For a line with no tab, `find` returns npos
            // and npos + 1 wraps to 0, so the whole line is kept.
            messages.push_back(line.substr(line.find('\t') + 1));
        }
        return messages;
    }

    // The three files of the example: a difference file, a version file and
    // a "replace.ini" that moves one program file into the install folder.
    std::vector<std::string> ExampleFiles(bool sign) {
        // The program file is not listed itself. The installer reaches it only through the
        // replace.ini entry that names it.
        UpdateFile("vigilor", "nowy program", sign);
        return {UpdateFile("url.dif", kUrlDiff, sign), UpdateFile("V2.5.VER", "", sign),
                UpdateFile("replace.ini", "[replace]\r\nvigilor=%appdir%\r\n", sign)};
    }

    bool Install(std::uint32_t window = 0, bool onlyRecordFailure = false) {
        // Each call builds its own installer, so a second Install in one test does not share
        // installer state with the first.
        agent::TUpdateInstaller installer(Host());
        return installer.InstallUpdates(window, onlyRecordFailure);
    }

    // Packs a file number and a percentage into one 32-bit value, in the form the progress
    // messages carry as lParam.
    static std::int32_t Progress(int file, int percent) {
        return static_cast<std::int32_t>(MAKELONG(file, percent));
    }

    std::string previousVersion;
};

TEST_F(UpdateInstallerTest, SignedDifferenceVersionAndReplaceFilesAreInstalled) {
    auto files = ExampleFiles(true);
    WriteUpdateList(files);
    update_tests::ProgressReceiver receiver(sandbox.Root() + "/progress.txt");

    // Passing the receiver's window makes the installer send progress messages, which the receiver
    // logs.
    EXPECT_TRUE(Install(receiver.Window()));

    EXPECT_EQ(UrlRow("nowa-strona.pl"), Row({"nowa-strona.pl", "", "", "P", "False"}));
    EXPECT_EQ(UrlRow("dozwolona.pl", "/nauka/"), Row({"dozwolona.pl", "/nauka/", "", "S", "True"}));
    auto version = LastVersionRow();
    EXPECT_EQ(version[0], "v2.5");
    EXPECT_EQ(version[1], "True");
    EXPECT_NE(version[2].find("Instalacja zakończona"), std::string::npos);
    // After a successful install, each listed file and its .sig are removed from the Updates
    // folder.
    for (const auto& file : files) {
        EXPECT_FALSE(fs::exists(file)) << file;
        EXPECT_FALSE(fs::exists(file + ".sig")) << file;
    }

    // Each wParam carries InstallProgress together with the count of listed files, 3. The
    // difference file reports 0, 25, 50, 75 and 100 (some repeated), while the version file and
    // replace.ini report only 0 and 100.
    const std::uint32_t count3 = MAKELONG(foundation::InstallProgress, 3);
    EXPECT_EQ(receiver.Messages(), Messages({{count3, Progress(1, 0)},
                                             {count3, Progress(1, 0)},
                                             {count3, Progress(1, 25)},
                                             {count3, Progress(1, 50)},
                                             {count3, Progress(1, 75)},
                                             {count3, Progress(1, 100)},
                                             {count3, Progress(1, 100)},
                                             {count3, Progress(1, 100)},
                                             {count3, Progress(2, 0)},
                                             {count3, Progress(2, 100)},
                                             {count3, Progress(3, 0)},
                                             {count3, Progress(3, 100)}}));

    // Only the difference file is logged by name. Because of replace.ini, the log also carries the
    // restart notice before the final line.
    EXPECT_EQ(LogMessages(),
              std::vector<std::string>({"Instaluję plik: " + files[0], "Plik zainstalowano",
                                        "Część plików zostanie uaktualniona po restarcie systemu",
                                        "Instalacja zakończona"}));

    auto pending = foundation::ReadPendingReplacements();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].source, updatesDir + "vigilor");
    EXPECT_EQ(pending[0].target, installDir + "vigilor");
    EXPECT_FALSE(fs::exists(installDir + "vigilor"));
}

// Three ways a listed file can lack a valid signature; each becomes one RefusedFilesTest case.
enum class Tampering { Unsigned, OtherKey, ChangedAfterSigning };

// gtest uses this to print the parameter in failure messages.
void PrintTo(Tampering t, std::ostream* os) {
    switch (t) {
    case Tampering::Unsigned:
        *os << "Unsigned";
        break;
    case Tampering::OtherKey:
        *os << "OtherKey";
        break;
    case Tampering::ChangedAfterSigning:
        *os << "ChangedAfterSigning";
        break;
    }
}

class RefusedFilesTest : public UpdateInstallerTest,
                         public ::testing::WithParamInterface<Tampering> {};

TEST_P(RefusedFilesTest, FilesWithoutAValidSignatureAreRefused) {
    // In the Unsigned case no .sig files are written at all.
    auto files = ExampleFiles(GetParam() != Tampering::Unsigned);
    // Re-signing overwrites each .sig with a signature from a key the settings do not hold.
    if (GetParam() == Tampering::OtherKey) {
        update_tests::SigningKey other;
        for (const auto& file : files)
            other.Sign(file);
    }
    // Appending a removal line after signing makes the first file's content differ from what was
    // signed.
    if (GetParam() == Tampering::ChangedAfterSigning)
        WriteFile(files[0], kUrlDiff + "-\tstary.pl\r\n");
    WriteUpdateList(files);
    const int versionRows = VersionRowCount();
    update_tests::ProgressReceiver receiver(sandbox.Root() + "/progress.txt");

    // The first listed file fails its check, so none of the three files is applied.
    EXPECT_FALSE(Install(receiver.Window()));

    EXPECT_TRUE(UrlRow("nowa-strona.pl").empty());
    // Even a refused run adds exactly one version row. It carries the old version number with
    // success "False".
    EXPECT_EQ(VersionRowCount(), versionRows + 1);
    EXPECT_EQ(LastVersionRow()[0], previousVersion);
    EXPECT_EQ(LastVersionRow()[1], "False");
    EXPECT_EQ(LogMessages(),
              std::vector<std::string>({"Brak prawidłowego podpisu pliku: " + files[0],
                                        "Instalacja zakończona niepowodzeniem"}));
    // Refused files stay in the Updates folder, and no replacement is queued.
    for (const auto& file : files)
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(foundation::ReadPendingReplacements().empty());
    // Only the opening progress message for file 1 arrives before the refusal.
    EXPECT_EQ(receiver.Messages(),
              Messages({{MAKELONG(foundation::InstallProgress, 3), Progress(1, 0)}}));
}

// gtest needs each generated name to be a valid identifier. "Unknown" is reached only by a value
// outside the three enumerators.
std::string TamperingName(const ::testing::TestParamInfo<Tampering>& info) {
    switch (info.param) {
    case Tampering::Unsigned:
        return "Unsigned";
    case Tampering::OtherKey:
        return "OtherKey";
    case Tampering::ChangedAfterSigning:
        return "ChangedAfterSigning";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Tamperings, RefusedFilesTest,
                         ::testing::Values(Tampering::Unsigned, Tampering::OtherKey,
                                           Tampering::ChangedAfterSigning),
                         TamperingName);

// With an empty key in the settings, even files signed by the test key are refused.
TEST_F(UpdateInstallerTest, WithoutAnInstallationKeyNothingIsApplied) {
    platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSettingsKey,
                                platform::Access::ReadWrite, false)
        .WriteString("UpdatePublicKey", "");
    auto files = ExampleFiles(true);
    WriteUpdateList(files);

    EXPECT_FALSE(Install());

    EXPECT_TRUE(UrlRow("nowa-strona.pl").empty());
    EXPECT_EQ(LastVersionRow()[1], "False");
}

TEST_F(UpdateInstallerTest, UnsignedSourceOfReplaceIniFailsAndLeavesNothingHalfDone) {
    UpdateFile("vigilor", "nowy program", true);
    // The second source named in replace.ini is left unsigned, so the replace.ini entries fail on
    // it.
    UpdateFile("libvnetf.so", "biblioteka", false);
    auto ini =
        UpdateFile("replace.ini", "[replace]\r\nvigilor=%appdir%\r\nlibvnetf.so=%appdir%/lib/\r\n");
    WriteUpdateList({ini});

    EXPECT_FALSE(Install());

    auto log = LogMessages();
    // The three lines are the failure for the unsigned source, the failure for replace.ini itself,
    // and the final line.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "Błąd instalacji pliku " + updatesDir + "libvnetf.so" +
                          " Brak prawidłowego podpisu pliku");
    EXPECT_EQ(log[1], "Błąd instalacji pliku replace.ini");
    // Neither source stays in Updates and nothing is queued for restart, while replace.ini itself
    // remains.
    EXPECT_FALSE(fs::exists(updatesDir + "vigilor"));
    EXPECT_FALSE(fs::exists(updatesDir + "libvnetf.so"));
    EXPECT_TRUE(fs::exists(ini));
    EXPECT_TRUE(foundation::ReadPendingReplacements().empty());
    EXPECT_EQ(LastVersionRow()[1], "False");
}

class EscapingReplaceIniTest : public UpdateInstallerTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(EscapingReplaceIniTest, NamesNeverLeaveTheirFolders) {
    UpdateFile("vigilor", "nowy program", true);
    // Each parameter becomes the single entry of replace.ini.
    auto ini = UpdateFile("replace.ini", std::string("[replace]\r\n") + GetParam() + "\r\n");
    WriteUpdateList({ini});

    EXPECT_FALSE(Install());

    EXPECT_TRUE(foundation::ReadPendingReplacements().empty());
    EXPECT_EQ(LogMessages().at(1), "Błąd instalacji pliku replace.ini");
}

// The cases are an absolute target, targets climbing out with "..", targets under other folder
// variables, a source that climbs out of Updates, and backslash separators.
INSTANTIATE_TEST_SUITE_P(Names, EscapingReplaceIniTest,
                         ::testing::Values("vigilor=/etc/", "vigilor=/etc/passwd",
                                           "vigilor=%appdir%/../../etc/", "vigilor=%windir%/etc/",
                                           "vigilor=%winsysdir%/../../",
                                           "../DB/vigilor.db=%appdir%/DB/",
                                           "vigilor=%appdir%\\..\\..\\etc\\"));

TEST_F(UpdateInstallerTest, ListedPathOutsideTheUpdatesFolderIsRefused) {
    // The file is correctly signed but lies in the install folder rather than in Updates, so it is
    // refused by location before it is applied.
    WriteFile(installDir + "url.dif", kUrlDiff);
    key.Sign(installDir + "url.dif");
    WriteUpdateList({installDir + "url.dif"});

    EXPECT_FALSE(Install());

    EXPECT_TRUE(UrlRow("nowa-strona.pl").empty());
    EXPECT_EQ(LogMessages().at(0), "Plik spoza folderu aktualizacji: " + installDir + "url.dif");
}

// With no update.lst, the run succeeds and records the unchanged version as a success without
// sending any progress.
TEST_F(UpdateInstallerTest, WithoutAnUpdateListTheLastVersionIsRecordedAsSuccess) {
    update_tests::ProgressReceiver receiver(sandbox.Root() + "/progress.txt");

    EXPECT_TRUE(Install(receiver.Window()));

    EXPECT_EQ(LastVersionRow()[0], previousVersion);
    EXPECT_EQ(LastVersionRow()[1], "True");
    EXPECT_TRUE(receiver.Messages().empty());
}

TEST_F(UpdateInstallerTest, OnlyRecordingAFailureInstallsNothing) {
    WriteUpdateList(ExampleFiles(true));
    const int versionRows = VersionRowCount();

    // With onlyRecordFailure set, the list is ignored. The run returns false, adds one failure row
    // and logs only the final failure line.
    EXPECT_FALSE(Install(0, true));

    EXPECT_EQ(VersionRowCount(), versionRows + 1);
    EXPECT_EQ(LastVersionRow()[0], previousVersion);
    EXPECT_EQ(LastVersionRow()[1], "False");
    EXPECT_TRUE(UrlRow("nowa-strona.pl").empty());
    EXPECT_EQ(LogMessages(), std::vector<std::string>({"Instalacja zakończona niepowodzeniem"}));
}

TEST_F(UpdateInstallerTest, OtherDifferenceFileFailsAndStays) {
    // A signed difference file for another table name is not installed and stays in place.
    auto file = UpdateFile("user.dif", kUrlDiff);
    WriteUpdateList({file});

    EXPECT_FALSE(Install());

    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(LogMessages().at(0), "Błąd instalacji pliku: " + file);
    EXPECT_EQ(LastVersionRow()[0], previousVersion);
    EXPECT_EQ(LastVersionRow()[1], "False");
}

// A signed file whose third data line holds a value its field cannot take:
// the two lines before it must not stay, and the failure is logged and
// recorded like any failing file.
struct BadDifference {
    const char* name;
    std::string content;
};

void PrintTo(const BadDifference& c, std::ostream* os) {
    *os << c.name;
}

class FailingDifferenceFileTest : public UpdateInstallerTest,
                                  public ::testing::WithParamInterface<BadDifference> {};

// A version file follows the bad difference file. It is not applied either, so the version row
// stays at the old number and the file remains.
TEST_P(FailingDifferenceFileTest, AppliesNothingAndLogsTheFailure) {
    auto bad = UpdateFile("url.dif", GetParam().content);
    auto version = UpdateFile("9.9.ver", "");
    WriteUpdateList({bad, version});
    const int versionRows = VersionRowCount();

    EXPECT_FALSE(Install());

    EXPECT_TRUE(UrlRow("nowa-strona.pl").empty());
    EXPECT_TRUE(UrlRow("dozwolona.pl", "/nauka/").empty());
    EXPECT_TRUE(fs::exists(bad));
    EXPECT_TRUE(fs::exists(version));
    EXPECT_EQ(VersionRowCount(), versionRows + 1);
    EXPECT_EQ(LastVersionRow()[0], previousVersion);
    EXPECT_EQ(LastVersionRow()[1], "False");
    auto log = LogMessages();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "Instaluję plik: " + bad);
    // `rfind` from position 0 returning 0 means log[1] starts with this prefix. What follows the
    // prefix depends on the case.
    EXPECT_EQ(log[1].rfind("Błąd instalacji pliku " + bad + " ", 0), 0u) << log[1];
    EXPECT_EQ(log[2], "Błąd instalacji pliku");
    EXPECT_EQ(log[3], "Instalacja zakończona niepowodzeniem");

    // The table takes the same file once it is mended.
    WriteFile(bad, kUrlDiff);
    key.Sign(bad);
    EXPECT_TRUE(Install());
    EXPECT_FALSE(UrlRow("trzecia.pl").empty());
}

// In BadValue the third row's `allow` is not 0 or 1. In UnknownColumn the header names a column
// the url table lacks.
INSTANTIATE_TEST_SUITE_P(
    BadThirdLine, FailingDifferenceFileTest,
    ::testing::Values(BadDifference{"BadValue",
                                    "#\tfields\thost\tpath\tdocument\tcategory\tallow\r\n"
                                    "+\tnowa-strona.pl\t\t\tP\t0\r\n"
                                    "+\tdozwolona.pl\t/nauka/\t\tS\t1\r\n"
                                    "+\ttrzecia.pl\t\t\tV\tmoże\r\n"},
                      BadDifference{"UnknownColumn", "#\tfields\thost\tpath\tkolor\r\n"
                                                     "+\tnowa-strona.pl\t\tczerwony\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without "update.log" nothing can be logged, so nothing is installed: the
// command fails cleanly and every file stays for the next run.
TEST_F(UpdateInstallerTest, MissingUpdateLogFailsWithNothingConsumed) {
    auto files = ExampleFiles(true);
    WriteUpdateList(files);
    // The list and the files are written first, so only the missing log stops the run.
    fs::remove(updatesDir + "update.log");
    const int versionRows = VersionRowCount();

    EXPECT_FALSE(Install());

    // Unlike other failures, no version row is added at all.
    EXPECT_EQ(VersionRowCount(), versionRows);
    EXPECT_TRUE(UrlRow("nowa-strona.pl").empty());
    for (const auto& file : files)
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(updatesDir + "update.log"));
}

TEST_F(UpdateInstallerTest, FileOfAnotherKindIsNeitherRunNorDeleted) {
    const std::string marker = sandbox.Root() + "/ran";
    // A file of an unknown kind, written as a shell script that would create the marker if it were
    // executed.
    auto file = UpdateFile("libvnetf.so", "#!/bin/sh\necho ran > " + marker + "\n");
    WriteUpdateList({file});

    // An unrecognized file does not fail the run.
    EXPECT_TRUE(Install());

    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(UpdateInstallerTest, HelperProgramsRunWithTheInstallFolder) {
    const std::string waited = sandbox.Root() + "/xupdatew.out";
    const std::string started = sandbox.Root() + "/xupdate.out";
    auto xupdatew = UpdateFile("xupdatew", "#!/bin/sh\necho \"$1\" > " + waited + "\n");
    // Writing through a .tmp file and then mv lets the test see the output file only once it is
    // complete.
    auto xupdate = UpdateFile("xupdate", "#!/bin/sh\necho \"$1\" > " + started + ".tmp && mv " +
                                             started + ".tmp " + started + "\n");
    WriteUpdateList({xupdatew, xupdate});

    EXPECT_TRUE(Install());

    // xupdatew is run with the install folder as its argument and waited for, then deleted.
    // xupdate is started, left in place, and may finish later.
    EXPECT_EQ(ReadFile(waited), installDir + "\n");
    EXPECT_FALSE(fs::exists(xupdatew));
    EXPECT_TRUE(fs::exists(xupdate));
    // Polls up to 500 times at 10 ms, about five seconds, for the unwaited helper's output.
    for (int i = 0; i < 500 && !fs::exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(started), installDir + "\n");
}

} // namespace

namespace {

// A download of the update is checked by the signed list the updater left
// beside it ("update.man"), not by a signature of its own; an archive entry
// (in a folder below) keeps its own signature.
class SignedListTest;

// One SignedListTest case. `installed` is the expected return of Install, and `logLine` must equal
// one of the log lines.
struct ListCase {
    const char* name;
    // Prepares the files and the list; returns the paths of "update.lst".
    std::function<std::vector<std::string>(SignedListTest&)> prepare;
    bool installed;
    std::string logLine;
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class SignedListTest : public UpdateInstallerTest, public ::testing::WithParamInterface<ListCase> {
public:
    using UpdateInstallerTest::key;
    using UpdateInstallerTest::UpdateFile;
    using UpdateInstallerTest::updatesDir;

    // "name<TAB>size<TAB>sha256" of an Updates file.
    std::string Listed(const std::string& name) {
        // FileDigest fills in the size and digest. The line has the form name, size and digest
        // separated by tabs, ending in CRLF.
        std::int64_t size = 0;
        std::string digest;
        EXPECT_TRUE(foundation::FileDigest(updatesDir + name, size, digest));
        return name + "\t" + std::to_string(size) + "\t" + digest + "\r\n";
    }
    // Signing with a key other than the fixture's produces a list the installer rejects.
    void WriteList(const std::string& text, const update_tests::SigningKey& signer) {
        WriteFile(updatesDir + "update.man", text);
        signer.Sign(updatesDir + "update.man");
    }
};

TEST_P(SignedListTest, DecidesOverTheDownloads) {
    // `prepare` runs on the fully built fixture, so it can use the fixture's key and Updates
    // folder.
    const std::vector<std::string> paths = GetParam().prepare(*this);
    WriteUpdateList(paths);
    EXPECT_EQ(Install(), GetParam().installed);
    const auto log = LogMessages();
    EXPECT_NE(std::find(log.begin(), log.end(), GetParam().logLine), log.end())
        << ::testing::PrintToString(log);
    EXPECT_EQ(UrlRow("nowa-strona.pl").empty(), !GetParam().installed);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SignedListTest,
    ::testing::Values(
        ListCase{"ListedDownloadNeedsNoSignatureOfItsOwn",
                 [](SignedListTest& t) {
                     // Signed is false, so the only thing vouching for url.dif is its line in the
                     // signed list.
                     const std::string path = t.UpdateFile("url.dif", kUrlDiff, false);
                     t.WriteList("serial\t3\r\n" + t.Listed("url.dif"), t.key);
                     return std::vector<std::string>{path};
                 },
                 true, "Instalacja zakończona"},
        ListCase{"DownloadChangedAfterListing",
                 [](SignedListTest& t) {
                     const std::string path = t.UpdateFile("url.dif", kUrlDiff);
                     t.WriteList("serial\t3\r\n" + t.Listed("url.dif"), t.key);
                     // Rewriting after listing changes the file's size and digest, so they no
                     // longer match the list even though the file is re-signed.
                     t.UpdateFile("url.dif", kUrlDiff + "+\tinna.pl\t\t\tP\t0\r\n");
                     return std::vector<std::string>{path};
                 },
                 false, "Instalacja zakończona niepowodzeniem"},
        ListCase{"SignedDownloadMissingFromTheList",
                 [](SignedListTest& t) {
                     const std::string path = t.UpdateFile("url.dif", kUrlDiff);
                     // When a list exists, a download with a valid signature of its own but no
                     // line in the list is not installed.
                     t.UpdateFile("inny.txt", "x");
                     t.WriteList("serial\t3\r\n" + t.Listed("inny.txt"), t.key);
                     return std::vector<std::string>{path};
                 },
                 false, "Instalacja zakończona niepowodzeniem"},
        ListCase{"ListOfAnotherKey",
                 [](SignedListTest& t) {
                     const std::string path = t.UpdateFile("url.dif", kUrlDiff);
                     update_tests::SigningKey other;
                     t.WriteList("serial\t3\r\n" + t.Listed("url.dif"), other);
                     return std::vector<std::string>{path};
                 },
                 false,
                 "Nieprawidłowa lista plików aktualizacji: brak prawidłowego podpisu listy"}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.name; });

// "update.lst" is UTF-8: an archive entry's name outside Windows-1250 is
// found and installed.
TEST_F(UpdateInstallerTest, NonLatinEntryNameOfTheListIsInstalled) {
    // A folder below Updates stands for an archive entry, which keeps its own signature.
    fs::create_directories(updatesDir + "vgAbc123");
    const std::string version = "1.0.15-ωμέγα-żółw";
    // The name of the .ver file becomes the recorded version number, including its characters
    // outside Windows-1250.
    const std::string path = UpdateFile("vgAbc123/" + version + ".ver", "");
    WriteUpdateList({path});
    EXPECT_TRUE(Install());
    EXPECT_EQ(LastVersionRow()[0], version);
}

} // namespace
