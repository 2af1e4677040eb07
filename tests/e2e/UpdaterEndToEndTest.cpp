// The update road end to end: the local update server over HTTPS with a test
// CA, "vigilorupdate /tray", the real agent installing an address-difference
// and a word-difference file, and a filtered curl blocked by the address
// only the update brought.
#include "foundation/core/Settings.h"
#include "platform/codepage/Codepage.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "platform/sysroot/AsciiText.h"
#include "tests/common/FileText.h"
#include "tests/common/SigningKey.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/XvfbDisplay.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/netlayer/support/BackgroundProgram.h"
#include "tests/netlayer/support/LoopbackServer.h"
#include "tests/netlayer/support/RunProgram.h"
#include "tests/updater/LocalUpdateServer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::SigningKey;

// Host that the shipped database does not list: the update's url.dif adds it with category P and
// allow 0, so a fetch of it passes before the update and is blocked after it.
const std::string kNewHost = "nowo-zablokowana.pl";
// Word that only the word.dif inside the update archive brings; the tests look for it in the word
// table.
const std::string kNewWord = "zakazaneslowo";

class UpdaterEndToEnd : public ::testing::Test {
protected:
    // Members are built before this body runs, and installation is built with startAgent false, so
    // the settings record is changed while no agent runs yet. StartAgent comes next, and only then
    // are the updater's key, server address and CA file written to the registry.
    explicit UpdaterEndToEnd(bool agentStartsUpdates = false) {
        // The agent starts its own tray run at the first logged visit once an
        // update is due; most tests start the run themselves.
        foundation::TSettings record(installation.InstallDir() + foundation::kSettingsFileName);
        record.Load();
        record.Record.FAutoUpdateDb = agentStartsUpdates;
        record.Save();
        installation.StartAgent();
        // These three values tie vigilorupdate to this fixture: the public half of its own
        // SigningKey, the script address on its local server, and the test CA that the server's
        // certificate chains to.
        auto settings =
            platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSettingsKey,
                                        platform::Access::ReadWrite, false);
        settings.WriteString("UpdatePublicKey", key.PublicHex());
        settings.WriteString("UpdateServerUrl", server.Url("/cgi-bin/vigilor-upg.pl"));
        settings.WriteString("UpdateCAFile", certificates.caFile);
    }

    // Lays out a complete signed update: url.dif served on its own, and pakiet.zip holding a
    // signed word.dif and an empty 1.0.14.ver whose name carries the version. The script then
    // announces 1.0.14 and names both files.
    void PrepareUpdate() {
        const std::string folder = server.Folder() + "/cgi-bin/";
        server.AddFile("cgi-bin/url.dif",
                       "#\tfields\thost\tpath\tdocument\tcategory\tallow\r\n+\t" + kNewHost +
                           "\t\t\tP\t0\r\n",
                       &key);
        updater_test::ZipWriter(folder + "pakiet.zip")
            .SignedFile("word.dif", "#\tfields\tword\tcategory\r\n+\t" + kNewWord + "\tP\r\n", key)
            .SignedFile("1.0.14.ver", "", key)
            .Close();
        // The archive is signed only after Close, so the signature covers the finished file with
        // every entry in it.
        key.Sign(folder + "pakiet.zip");
        server.List("cgi-bin/pakiet.zip", key);
        server.Script("lastversion 1.0.14\r\nfile url.dif\r\nfile pakiet.zip\r\n");
    }

    // The updater writes its log in Windows-1250; it is converted here so the Polish messages can
    // be found with the UTF-8 literals below.
    std::string UpdateLog() const {
        return platform::FromCp1250(ReadFile(installation.InstallDir() + "Updates/update.log"));
    }

    // Names left in the update folder, sorted.
    std::vector<std::string> UpdatesLeft() const {
        // Recursive, so a leftover in any subfolder is counted too; only bare file names are kept,
        // which the tests compare against names such as "update.log".
        std::vector<std::string> names;
        for (const auto& entry :
             fs::recursive_directory_iterator(installation.InstallDir() + "Updates/"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The key is opened anew for each write, so a test can point the updater somewhere else
    // between two runs.
    void SetInstallSetting(const std::string& name, const std::string& value) {
        platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSettingsKey,
                                    platform::Access::ReadWrite, false)
            .WriteString(name, value);
    }

    // The offscreen Qt platform lets the tray run work without any display; XDG_RUNTIME_DIR stays
    // inside the installation's root, and 120 bounds the run.
    netlayer_test::ProgramRun RunUpdaterTray() {
        return netlayer_test::RunProgram(
            installation.InstallDir() + "vigilorupdate", {"/tray"},
            {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", installation.Root() + "/xdg"}},
            120);
    }

    int CurlStatus(const netlayer_test::LoopbackServer& site) {
        auto fetched = installation.Fetch(
            e2e::Client::Curl, {"http://127.0.0.1:" + std::to_string(site.Port()) + "/"}, kNewHost);
        EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
        return fetched.body == kSitePage ? 200 : 403;
    }

    const std::string kSitePage = "<html><body>Strona sklepu</body></html>\n";
    // The agent is started by the fixture's constructor rather than here, after the auto-update
    // flag has been set.
    e2e::ProtectedInstallation installation{{.startAgent = false}};
    SigningKey key;
    updater_test::TestCertificates certificates{installation.Root()};
    // The server keeps its files under root/server and serves HTTPS with the fixture's test
    // certificates.
    updater_test::LocalUpdateServer server{installation.Root() + "/server", {&certificates, ""}};
};

TEST_F(UpdaterEndToEnd, TrayRunInstallsTheUpdateAndTheNewAddressIsBlocked) {
    netlayer_test::LoopbackServer site(
        {{"/", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                   std::to_string(kSitePage.size()) + "\r\nConnection: close\r\n\r\n" +
                   kSitePage}});
    // The baseline has to hold first; otherwise the 403 after the update would prove nothing.
    ASSERT_EQ(CurlStatus(site), 200) << "the address is not listed before the update";
    PrepareUpdate();

    auto run = RunUpdaterTray();
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;

    EXPECT_EQ(CurlStatus(site), 403) << "the address the update brought is blocked";
    // Exactly one row shows that word.dif from inside the archive was installed as well as
    // url.dif.
    auto word = installation.Query("SELECT category FROM word WHERE word = ?", {kNewWord});
    ASSERT_EQ(word.rows.size(), 1u);
    // The newest version row has to name the version from the .ver entry and be marked as a
    // success.
    auto version =
        installation.Query("SELECT num, success FROM version ORDER BY rowid DESC LIMIT 1");
    ASSERT_EQ(version.rows.size(), 1u);
    EXPECT_EQ(version.rows[0][0].Text(), "1.0.14");
    EXPECT_NE(version.rows[0][1].Integer(), 0);

    foundation::TSettings settings(installation.InstallDir() + foundation::kSettingsFileName);
    settings.Load();
    EXPECT_GT(settings.Record.FLastUpdate, 0.0) << "the last update's time is recorded";

    const std::string updates = installation.InstallDir() + "Updates/";
    const std::string log = platform::FromCp1250(ReadFile(updates + "update.log"));
    EXPECT_NE(log.find("Pobieranie plików aktualizacji zakończone"), std::string::npos) << log;
    EXPECT_NE(log.find("Instalacja zakończona"), std::string::npos) << log;
    // After a successful run, neither the file list nor the downloaded archive is left in the
    // update folder.
    EXPECT_FALSE(fs::exists(updates + "update.lst"));
    EXPECT_FALSE(fs::exists(updates + "pakiet.zip"));
    // The post to the update script carries a dbver field.
    EXPECT_NE(server.PostBody(1).find("name=\"dbver\""), std::string::npos);
}

// A server that sends an unsigned file: nothing is installed, the failure is
// recorded by the agent and the settings keep their last update time.
TEST_F(UpdaterEndToEnd, UnsignedUpdateInstallsNothing) {
    // A null key serves the file with no signature. The script has no lastversion line, and only
    // this file is offered.
    server.AddFile("cgi-bin/url.dif",
                   "#\tfields\thost\tpath\tdocument\tcategory\tallow\r\n+\t" + kNewHost +
                       "\t\t\tP\t0\r\n",
                   nullptr);
    server.Script("file url.dif\r\n");
    auto run = RunUpdaterTray();
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;

    EXPECT_TRUE(installation.Query("SELECT host FROM url WHERE host = ?", {kNewHost}).rows.empty());
    auto version = installation.Query("SELECT success FROM version ORDER BY rowid DESC LIMIT 1");
    ASSERT_EQ(version.rows.size(), 1u);
    EXPECT_EQ(version.rows[0][0].Integer(), 0);
    foundation::TSettings settings(installation.InstallDir() + foundation::kSettingsFileName);
    settings.Load();
    // FLastUpdate stays 0.0, the value of an installation that has never been updated.
    EXPECT_EQ(settings.Record.FLastUpdate, 0.0);
    const std::string updates = installation.InstallDir() + "Updates/";
    const std::string log = platform::FromCp1250(ReadFile(updates + "update.log"));
    EXPECT_NE(log.find("Brak listy plików aktualizacji"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(updates + "url.dif"));
}

// An update once installed, or an older one, served again: refused before
// any file of it is fetched, whatever its signatures.
TEST_F(UpdaterEndToEnd, ReplayedUpdateIsRefused) {
    // The update installed first gets serial 2; the loop then replays serial 2 (the same one) and
    // serial 1 (an older one), and each must be refused.
    server.SetSerial(2);
    PrepareUpdate();
    ASSERT_EQ(RunUpdaterTray().exitCode, 0);
    ASSERT_EQ(installation.Query("SELECT num FROM version WHERE num = '1.0.14'").rows.size(), 1u);

    for (std::uint64_t serial : {2, 1}) {
        // Each replay server gets its own folder, and the registry is switched to it before the
        // run.
        updater_test::LocalUpdateServer replay{
            installation.Root() + "/replay" + std::to_string(serial), {&certificates, ""}};
        SetInstallSetting("UpdateServerUrl", replay.Url("/cgi-bin/vigilor-upg.pl"));
        replay.SetSerial(serial);
        // The replayed url.dif would remove kNewHost ("-" line), so a host that is still present
        // proves it was not applied.
        replay.AddFile("cgi-bin/url.dif",
                       "#\tfields\thost\tpath\tdocument\tcategory\tallow\r\n-\t" + kNewHost +
                           "\t\t\tP\t0\r\n",
                       &key);
        replay.Script("file url.dif\r\n");
        auto run = RunUpdaterTray();
        ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
        const std::string log = UpdateLog();
        EXPECT_NE(log.find("Odrzucono aktualizację nr " + std::to_string(serial) +
                           ": nie jest nowsza od zainstalowanej nr 2"),
                  std::string::npos)
            << log;
        auto hits = replay.Hits();
        // No GET of the file at all: the refusal comes from the serial alone, before any download.
        EXPECT_EQ(std::count(hits.begin(), hits.end(), "GET /cgi-bin/url.dif"), 0) << serial;
        EXPECT_EQ(installation.Query("SELECT host FROM url WHERE host = ?", {kNewHost}).rows.size(),
                  1u)
            << "the installed update is not rolled back";
    }
}

// A server that stops sending after 64 KiB: the hidden run gives the
// transfer up after the stall bound (on each try), ends, leaves no partial
// file and frees its single-instance lock for the next run.
TEST_F(UpdaterEndToEnd, StalledTransferEndsTheRunWithinTheBound) {
    // A stall bound of one second; the assertion message below counts five tries, so all of them
    // should fit well within 60 s.
    SetInstallSetting("UpdateStallTimeout", "1");
    // 1 MiB of data, of which the server sends only the first 65536 bytes and then goes silent.
    server.AddFile("cgi-bin/big.bin", std::string(1 << 20, 'x'), &key);
    server.Rules(R"({"cgi-bin/big.bin": {"stall": 65536}})");
    server.Script("file big.bin\r\n");

    const auto start = std::chrono::steady_clock::now();
    auto run = RunUpdaterTray();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_LT(seconds, 60) << "five tries that each stall for one second past what they received";
    const std::string log = UpdateLog();
    EXPECT_NE(log.find("Błąd pobrania pliku. Kod błędu: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Pobieranie pliku zakończone"), std::string::npos) << log;
    // Neither a partial ".part" file nor the full name may be left after the transfer is given up.
    for (const std::string& name : UpdatesLeft())
        EXPECT_FALSE(name.ends_with(".part") || name == "big.bin") << name;

    // With the stall rule cleared, a second run has to get as far as posting to the server, which
    // shows the first run released its single-instance lock.
    server.Rules("{}");
    auto next = RunUpdaterTray();
    ASSERT_EQ(next.exitCode, 0);
    EXPECT_FALSE(server.PostBody(2).empty()) << "the next run was not a second copy";
}

// An archive entry named outside Windows-1250 reaches the agent by its name:
// its version file records the version it names.
TEST_F(UpdaterEndToEnd, NonLatinArchiveEntryIsInstalledByItsName) {
    // The Greek letters have no Windows-1250 form, so the name cannot survive a round trip through
    // that code page; the version row has to match it exactly.
    const std::string version = "1.0.15-ωμέγα-żółw";
    updater_test::ZipWriter(server.Folder() + "/cgi-bin/wersja.zip")
        .SignedFile(version + ".ver", "", key)
        .Close();
    key.Sign(server.Folder() + "/cgi-bin/wersja.zip");
    server.List("cgi-bin/wersja.zip", key);
    server.Script("file wersja.zip\r\n");
    auto run = RunUpdaterTray();
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;

    auto row = installation.Query("SELECT num, success FROM version ORDER BY rowid DESC LIMIT 1");
    ASSERT_EQ(row.rows.size(), 1u);
    EXPECT_EQ(row.rows[0][0].Text(), version) << UpdateLog();
    EXPECT_NE(row.rows[0][1].Integer(), 0);
    // Only update.log may remain: the archive and its extracted entry are both gone.
    for (const std::string& name : UpdatesLeft())
        EXPECT_EQ(name, "update.log");
}

// A signed archive whose entry outgrows the size it states: stopped at that
// size, nothing installed, nothing of the run left.
TEST_F(UpdaterEndToEnd, ArchiveEntryLargerThanItStatesIsStopped) {
    // The entry states 1000 bytes but holds more than 8 MiB (8 << 20 bytes of '#' after the real
    // line), so it has to be cut off at the stated size.
    updater_test::ZipWriter(server.Folder() + "/cgi-bin/pakiet.zip")
        .LyingFile("word.dif",
                   "#\tfields\tword\tcategory\r\n+\t" + kNewWord + "\tP\r\n" +
                       std::string(8 << 20, '#'),
                   1000, key)
        .Close();
    key.Sign(server.Folder() + "/cgi-bin/pakiet.zip");
    server.List("cgi-bin/pakiet.zip", key);
    server.Script("file pakiet.zip\r\n");
    auto run = RunUpdaterTray();
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;

    const std::string log = UpdateLog();
    EXPECT_NE(log.find("Pozycja archiwum word.dif przekracza zadeklarowany rozmiar 1000 B"),
              std::string::npos)
        << log;
    EXPECT_TRUE(
        installation.Query("SELECT word FROM word WHERE word = ?", {kNewWord}).rows.empty());
    for (const std::string& name : UpdatesLeft())
        EXPECT_EQ(name, "update.log");
}

// The window on a real X display (no window manager): its frame caption
// names it, and it opens in the middle of the desktop.
TEST_F(UpdaterEndToEnd, WindowOpensCentredOnAnXDisplay) {
    // On a 1024x768 screen the centre is at (512, 384); both checks below allow 2 pixels of
    // rounding.
    testing_support::XvfbDisplay xvfb("1024x768x24");
    ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
    const std::string display = xvfb.Display();
    netlayer_test::BackgroundProgram updater(
        installation.InstallDir() + "vigilorupdate", {"/gui"},
        {{"DISPLAY", display}, {"XDG_RUNTIME_DIR", installation.Root() + "/xdg"}});
    std::string window;
    // The window appears some time after the program starts, so xdotool is polled for up to 30 s
    // for a visible window whose caption matches the anchored pattern exactly.
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] {
            auto found = netlayer_test::RunProgram(
                "/usr/bin/xdotool",
                {"search", "--onlyvisible", "--name", "^Vigilor - aktualizacja bazy danych$"},
                {{"DISPLAY", display}});
            window = platform::Trimmed(found.output);
            return found.exitCode == 0 && !window.empty();
        },
        std::chrono::seconds(30)))
        << "no window with the frame caption";
    auto geometry = netlayer_test::RunProgram(
        "/usr/bin/xdotool", {"getwindowgeometry", "--shell", window}, {{"DISPLAY", display}});
    ASSERT_EQ(geometry.exitCode, 0) << geometry.errors;
    std::map<std::string, int> values;
    // The --shell output has KEY=VALUE lines; only lines with '=' are read, and X plus half of
    // WIDTH gives the window's centre.
    for (const std::string& line : platform::SplitLines(geometry.output))
        if (std::size_t equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    EXPECT_LE(std::abs(values["X"] + values["WIDTH"] / 2 - 512), 2) << geometry.output;
    EXPECT_LE(std::abs(values["Y"] + values["HEIGHT"] / 2 - 384), 2) << geometry.output;
}

// Passes true so FAutoUpdateDb is set before the agent starts, letting the agent launch the tray
// run itself.
class AgentStartedUpdate : public UpdaterEndToEnd {
protected:
    AgentStartedUpdate() : UpdaterEndToEnd(true) {}
};

// The whole road as it runs on a child's machine: the first logged visit
// makes the agent start "vigilorupdate /tray", which installs and ends.
TEST_F(AgentStartedUpdate, FirstVisitStartsTheDueTrayRun) {
    netlayer_test::LoopbackServer site(
        {{"/", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                   std::to_string(kSitePage.size()) + "\r\nConnection: close\r\n\r\n" +
                   kSitePage}});
    // The update is prepared before the first fetch, so it is already waiting when the logged
    // visit makes the agent start the run.
    PrepareUpdate();
    ASSERT_EQ(CurlStatus(site), 200);
    // Polls every 100 ms for up to 60 s for the installed version. On timeout the loop just ends,
    // and the 403 check below reports the failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (installation.Query("SELECT num FROM version WHERE num = '1.0.14'").rows.empty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(CurlStatus(site), 403);
}

} // namespace
