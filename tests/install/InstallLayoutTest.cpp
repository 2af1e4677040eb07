// `cmake --install` with DESTDIR lays out the whole system under a system
// root: files, registry, this installation's secrets and database, the
// enabled service, the autostart entry and the preload line.
#include "platform/db/Database.h"
#include "platform/db/DatabaseError.h"
#include "tests/common/AsNobody.h"
#include "tests/common/FileText.h"
#include "tests/common/TestSandbox.h"
#include "tests/install/InstallTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace install_test {
namespace {

using testing_support::TestSandbox;

// Each test gets a fresh sandbox and a finished install into it before its body runs;
// InstallWithCMake throws when the install fails, so such a test fails in SetUp.
class CMakeInstall : public ::testing::Test {
protected:
    void SetUp() override { InstallWithCMake(root_); }

    // Plain concatenation: with root "/r" and "/opt/vigilor" it gives "/r/opt/vigilor", so the
    // argument must be an absolute path starting with '/'.
    std::string Path(const std::string& absolute) const { return root_ + absolute; }

    TestSandbox sandbox_;
    // Initialised from sandbox_, which works only because sandbox_ is declared first; members are
    // built in declaration order.
    std::string root_ = sandbox_.Root();
};

// One row of the layout: the path as the installed system sees it, whether it must be a directory,
// and the permission bits it must carry, compared against Inspect's 07777 mask.
struct Expected {
    const char* path;
    bool directory;
    mode_t mode;
};

// Root owns everything; the database and the shipped database's password
// are root's only.
const Expected kLayout[] = {
    {"/opt/vigilor", true, 0755},
    {"/opt/vigilor/vigilortray", false, 0755},
    {"/opt/vigilor/vigilorservice", false, 0755},
    {"/opt/vigilor/libvnetf.so", false, 0644},
    {"/opt/vigilor/libvnetlay.so", false, 0644},
    {"/opt/vigilor/Data/block.html", false, 0644},
    {"/opt/vigilor/Data/blockhtm.html", false, 0644},
    {"/opt/vigilor/Data/blocklogin.html", false, 0644},
    {"/opt/vigilor/Data/blocktime.html", false, 0644},
    {"/opt/vigilor/Data/blocksession.html", false, 0644},
    {"/opt/vigilor/Data/blocknodesktop.html", false, 0644},
    {"/opt/vigilor/Updates", true, 0755},
    {"/opt/vigilor/DB", true, 0700},
    {"/opt/vigilor/DB/vigilor.db", false, 0600},
    {"/opt/vigilor/setup/vigilor-setup", false, 0755},
    {"/opt/vigilor/setup/Shipped.ini", false, 0600},
    {"/opt/vigilor/setup/DB/vigilor.db", false, 0600},
    {"/opt/vigilor/setup/vigilor.sbd", false, 0600},
    {"/opt/vigilor/vigilor.sbd", false, 0600},
    {"/lib/systemd/system/vigilor.service", false, 0644},
    {"/usr/share/doc/vigilor/copyright", false, 0644},
    {"/usr/share/doc/vigilor/changelog.gz", false, 0644},
    {"/etc/xdg/autostart/vigilortray.desktop", false, 0644},
    {"/etc/ld.so.preload", false, 0644},
    {"/usr/share/icons/hicolor/scalable/apps/vigilor.svg", false, 0644},
};

// Each row runs under its own trace so a failure names its path; a missing entry ends the test at
// the ASSERT, leaving later rows unchecked.
TEST_F(CMakeInstall, LaysOutEveryFileWithRootAsOwnerAndItsMode) {
    for (const Expected& expected : kLayout) {
        SCOPED_TRACE(expected.path);
        PathInfo info = Inspect(Path(expected.path));
        ASSERT_TRUE(info.exists);
        EXPECT_EQ(info.directory, expected.directory);
        EXPECT_EQ(info.mode, expected.mode);
        EXPECT_EQ(info.uid, 0u);
        EXPECT_EQ(info.gid, 0u);
    }
}

// KeyValue returns the first "Key=" line's value, or nullopt when no line starts with that key,
// which is what Environment, Hidden and OnlyShowIn must give.
TEST_F(CMakeInstall, EnablesTheServiceAndStartsTheAgentInEverySession) {
    std::string unit = Path("/lib/systemd/system/vigilor.service");
    EXPECT_EQ(KeyValue(unit, "ExecStart"), "/opt/vigilor/vigilorservice");
    EXPECT_EQ(KeyValue(unit, "WantedBy"), "multi-user.target");
    EXPECT_EQ(KeyValue(unit, "Restart"), "on-failure");
    EXPECT_EQ(KeyValue(unit, "Environment"), std::nullopt) << "no sandbox root in a real unit";
    // Inspect uses lstat, so this describes the link itself; its target text must be the real
    // system's unit path, not one inside the sandbox.
    PathInfo wants = Inspect(Path("/etc/systemd/system/multi-user.target.wants/vigilor.service"));
    EXPECT_TRUE(wants.symlink);
    EXPECT_EQ(wants.linkTarget, "/lib/systemd/system/vigilor.service");

    std::string autostart = Path("/etc/xdg/autostart/vigilortray.desktop");
    EXPECT_EQ(KeyValue(autostart, "Type"), "Application");
    EXPECT_EQ(KeyValue(autostart, "Exec"), "/opt/vigilor/vigilortray");
    EXPECT_EQ(KeyValue(autostart, "Hidden"), std::nullopt);
    EXPECT_EQ(KeyValue(autostart, "OnlyShowIn"), std::nullopt) << "every desktop";

    // On a fresh install the preload file holds exactly one line, the provider.
    EXPECT_EQ(Lines(Path("/etc/ld.so.preload")), std::vector<std::string>{kProvider});
    EXPECT_EQ(RegistryValue(root_, kVigilorKey, "VigilorPath"), kInstallDir);
    // The update server address is copied unchanged from the shipped Settings.ini; ShippedValue
    // throws if that file lacks it.
    EXPECT_EQ(RegistryValue(root_, kSettingsKey, "UpdateServerUrl"),
              ShippedValue("Settings.ini", "UpdateServerUrl"));
}

TEST_F(CMakeInstall, SecretsAreThisInstallationsOwnAndOnlyRootReadsThem) {
    auto password = RegistryValue(root_, kSecretsKey, "DatabasePassword");
    auto wordListKey = RegistryValue(root_, kSettingsKey, "WordListKey");
    // Both values must exist before their sizes are read.
    ASSERT_TRUE(password && wordListKey);
    EXPECT_GE(password->size(), 32u);
    EXPECT_EQ(wordListKey->size(), 12u);
    // Differing from the shipped values shows the install generates each secret instead of copying
    // the default.
    EXPECT_NE(*password, ShippedValue("Secrets.ini", "DatabasePassword"));
    EXPECT_NE(*wordListKey, ShippedValue("Settings.ini", "WordListKey"));
    auto helpPassword = RegistryValue(root_, kSecretsKey, "HelpDatabasePassword");
    ASSERT_TRUE(helpPassword);
    EXPECT_GE(helpPassword->size(), 32u);
    EXPECT_NE(*helpPassword, ShippedValue("Secrets.ini", "HelpDatabasePassword"));
    auto unlockKey = RegistryValue(root_, kSecretsKey, "UnlockCodeKey");
    ASSERT_TRUE(unlockKey);
    EXPECT_EQ(unlockKey->size(), 32u);

    // A second install into a nested root must draw fresh secrets and build its own database.
    std::string second = root_ + "/second";
    InstallWithCMake(second);
    EXPECT_NE(RegistryValue(second, kSecretsKey, "DatabasePassword"), password);
    EXPECT_NE(RegistryValue(second, kSecretsKey, "HelpDatabasePassword"), helpPassword);
    // The help beside the programs opens with this installation's help password.
    for (const auto& [key, opens] :
         {std::pair{*helpPassword, true},
          std::pair{ShippedValue("Secrets.ini", "HelpDatabasePassword"), false}}) {
        // SingleFile opens the help file at that exact path, unlike the directory form used below
        // for the main database.
        platform::db::Database help(
            platform::db::Database::SingleFile{Path("/opt/vigilor/vigilor.sbd")}, key);
        // Connect must succeed with the generated help password and throw DatabaseError with the
        // shipped one, so the installed help file has been re-keyed.
        if (opens)
            EXPECT_NO_THROW(help.Connect());
        else
            EXPECT_THROW(help.Connect(), platform::db::DatabaseError);
    }
    EXPECT_NE(RegistryValue(second, kSecretsKey, "UnlockCodeKey"), unlockKey);
    EXPECT_NE(RegistryValue(second, kSettingsKey, "WordListKey"), wordListKey);
    // The two installs' database files must differ byte for byte.
    EXPECT_NE(testing_support::ReadFile(second + "/opt/vigilor/DB/vigilor.db"),
              testing_support::ReadFile(Path("/opt/vigilor/DB/vigilor.db")));

    // The database opens with this installation's password only.
    platform::db::Database installed(Path("/opt/vigilor/DB"), *password);
    // A positive word count shows the database both opens with the generated password and holds
    // the word list.
    EXPECT_GT(installed.TableRecordCount("word"), 0);
    // Closed before the same directory is opened again under the shipped password.
    installed.Disconnect();
    platform::db::Database shipped(Path("/opt/vigilor/DB"),
                                   ShippedValue("Secrets.ini", "DatabasePassword"));
    // The shipped password must be refused, so the database was re-keyed during the install.
    EXPECT_THROW(shipped.Connect(), platform::db::DatabaseError);

    // A child reads neither the secret nor the database.
    std::string database = Path("/opt/vigilor/DB/vigilor.db");
    // The lambda returns 1 if either the registry read or the fopen succeeds, so a result of 0
    // means both were refused to the unprivileged user.
    EXPECT_EQ(testing_support::RunAsNobody([&] {
                  auto read = RegistryValue(root_, kSecretsKey, "DatabasePassword");
                  std::FILE* opened = std::fopen(database.c_str(), "rb");
                  return read || opened ? 1 : 0;
              }),
              0);
}

TEST_F(CMakeInstall, InstallingAgainKeepsSecretsDatabaseAndOtherPreloads) {
    // Read before the reinstall; value_or("") turns a missing value into an empty string that
    // cannot match afterwards.
    std::string password = RegistryValue(root_, kSecretsKey, "DatabasePassword").value_or("");
    std::string key = RegistryValue(root_, kSettingsKey, "WordListKey").value_or("");
    {
        platform::db::Database db(Path("/opt/vigilor/DB"), password);
        // Removing one row makes this database differ from a freshly built one, so a reinstall
        // that replaced it would change the count.
        db.ExecSQL("DELETE FROM word WHERE rowid IN (SELECT rowid FROM word LIMIT 1)");
    }
    // The count after the delete is the baseline the reinstall must keep.
    int words = platform::db::Database(Path("/opt/vigilor/DB"), password).TableRecordCount("word");
    // A foreign preload line is put ahead of the provider; after the reinstall both must remain,
    // in that order, with the provider not added twice.
    testing_support::WriteFile(Path("/etc/ld.so.preload"),
                               "/usr/lib/other-preload.so\n" + std::string(kProvider) + "\n");

    // Reinstalls into the same root over the changed state.
    InstallWithCMake(root_);

    EXPECT_EQ(RegistryValue(root_, kSecretsKey, "DatabasePassword"), password);
    EXPECT_EQ(RegistryValue(root_, kSettingsKey, "WordListKey"), key);
    EXPECT_EQ(platform::db::Database(Path("/opt/vigilor/DB"), password).TableRecordCount("word"),
              words);
    EXPECT_EQ(Lines(Path("/etc/ld.so.preload")),
              (std::vector<std::string>{"/usr/lib/other-preload.so", kProvider}));
}

// The console, the updater and the help program get their desktop entry,
// icon (and the help program its D-Bus name) once they are built.
TEST_F(CMakeInstall, DesktopEntriesOnlyForProgramsThatAreInstalled) {
    // For each program, whether the build produced it decides whether both its installed binary
    // and its desktop entry must exist.
    for (const char* program : {"vigilor", "vigilorupdate", "scrollbinder"}) {
        SCOPED_TRACE(program);
        bool built = Inspect(testing_support::BuiltBinary(program)).exists;
        std::string entry = Path("/usr/share/applications/" + std::string(program) + ".desktop");
        EXPECT_EQ(Inspect(Path(std::string(kInstallDir) + program)).exists, built);
        EXPECT_EQ(Inspect(entry).exists, built);
        if (!built)
            continue;
        // The Exec value up to its first space is the program path and must exist under the root;
        // with no space, find gives npos and substr keeps the whole string.
        std::string exec = KeyValue(entry, "Exec").value_or("");
        EXPECT_TRUE(Inspect(Path(exec.substr(0, exec.find(' ')))).exists) << exec;
        // The user cannot read the installed help: the agent is asked for it.
        if (std::string(program) == "scrollbinder") {
            // Everything after the first space must be exactly "-ASKAGENT".
            EXPECT_EQ(exec.substr(exec.find(' ') + 1), "-ASKAGENT");
        }
        // A missing Icon key gives "" and so looks for ".svg", which fails the check.
        EXPECT_TRUE(Inspect(Path("/usr/share/icons/hicolor/scalable/apps/" +
                                 KeyValue(entry, "Icon").value_or("") + ".svg"))
                        .exists);
    }
    // The D-Bus service file exists exactly when scrollbinder was built.
    EXPECT_EQ(Inspect(Path("/usr/share/dbus-1/services/pl.quillmoor.Scrollbinder.service")).exists,
              Inspect(testing_support::BuiltBinary("scrollbinder")).exists);
}

// An unreadable file gives an empty object, and so does text that is not a JSON object, so every
// lookup then yields an undefined value and the checks against it fail.
QJsonObject JsonFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The Chromium policy must turn off QUIC, Encrypted Client Hello and DNS over HTTPS.
TEST_F(CMakeInstall, BrowserPoliciesKeepTheServerNameReadable) {
    QJsonObject chromium = JsonFile(Path("/etc/chromium/policies/managed/vigilor.json"));
    EXPECT_EQ(chromium.value("QuicAllowed"), QJsonValue(false));
    EXPECT_EQ(chromium.value("EncryptedClientHelloEnabled"), QJsonValue(false));
    EXPECT_EQ(chromium.value("DnsOverHttpsMode"), QJsonValue("off"));

    // Firefox keeps its settings under "policies"; a missing key gives an empty object, so the
    // checks below fail rather than crash.
    QJsonObject firefox =
        JsonFile(Path("/etc/firefox/policies/policies.json")).value("policies").toObject();
    EXPECT_EQ(firefox.value("DNSOverHTTPS").toObject().value("Enabled"), QJsonValue(false));
    QJsonObject preferences = firefox.value("Preferences").toObject();
    for (const char* preference : {"network.http.http3.enable", "network.dns.echconfig.enabled",
                                   "network.dns.http3_echconfig.enabled"}) {
        SCOPED_TRACE(preference);
        // Each preference must be false and locked so the user cannot turn it back on.
        QJsonObject setting = preferences.value(preference).toObject();
        EXPECT_EQ(setting.value("Value"), QJsonValue(false));
        EXPECT_EQ(setting.value("Status"), QJsonValue("locked"));
    }
}

} // namespace
} // namespace install_test
