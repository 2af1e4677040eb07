/*
 * Prepares an installation in several steps. It writes the install folder and the settings into
 * the registry, and makes any per-installation secret that is missing. It then copies the shipped
 * database and help file, rekeyed from the shipped passwords to this installation's own, and
 * creates the Updates folder. SetUpInstallation runs these steps in that order, and the copies
 * depend on the secrets written before them. The database is copied only when absent, while the
 * help file is replaced each time. Failures surface as std::runtime_error or as whatever the
 * registry, filesystem and copy calls throw.
 */
#include "packaging/setup/InstallationSetup.h"

#include "foundation/core/StrUtils.h"
#include "platform/db/Database.h"
#include "platform/db/KeyedCopy.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "platform/sysroot/SystemRoot.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace setup {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDatabasePassword = "DatabasePassword";
constexpr const char* kHelpDatabasePassword = "HelpDatabasePassword";
constexpr const char* kHelpFile = "vigilor.sbd";
// Root's alone: the word list the filter reads lives in Data/.
constexpr unsigned kDatabaseFolderMode = 0700;
constexpr const char* kWordListKey = "WordListKey";

// One secret: the registry key and value name it lives under, the generator used when it is
// missing, and who may read the key.
struct Secret {
    const char* key;
    const char* name;
    std::string (*make)();
    platform::KeyVisibility visibility;
};

// The word-list key only scrambles a file every filter reads: it is random
// per installation but readable by every user, as the filter needs it.
const Secret kSecrets[] = {
    {platform::kSecretsKey, kDatabasePassword, &NewDatabasePassword,
     platform::KeyVisibility::RootOnly},
    {platform::kSettingsKey, kWordListKey, &NewWordListKey, platform::KeyVisibility::Everyone},
    // The help database ("*.sbd") key; the help program reads it as root.
    {platform::kSecretsKey, kHelpDatabasePassword, &NewDatabasePassword,
     platform::KeyVisibility::RootOnly},
    // Scrambles the console's unlock codes of a forgotten parent password.
    {platform::kSecretsKey, "UnlockCodeKey", &NewUnlockCodeKey, platform::KeyVisibility::RootOnly},
};

// A settings-file entry named like a secret is skipped, so the file can neither set nor overwrite
// a secret. This includes WordListKey, which lives under the same settings key.
bool IsSecret(const std::string& name) {
    return std::any_of(std::begin(kSecrets), std::end(kSecrets),
                       [&](const Secret& secret) { return name == secret.name; });
}

platform::RegistryKey OpenForWriting(const char* key, platform::KeyVisibility visibility) {
    return platform::RegistryKey::Open(platform::Hive::LocalMachine, key,
                                       platform::Access::ReadWrite, true, visibility);
}

// An absent value reads as an empty string, so a secret stored as empty is treated as missing and
// replaced.
std::string ExistingValue(const Secret& secret) {
    return OpenForWriting(secret.key, secret.visibility).ReadString(secret.name).value_or("");
}

void WriteSettings(const std::string& installDir, const std::string& settingsIni) {
    OpenForWriting(platform::kVigilorKey, platform::KeyVisibility::Everyone)
        .WriteString("VigilorPath", installDir);
    auto settings = OpenForWriting(platform::kSettingsKey, platform::KeyVisibility::Everyone);
    for (const auto& [name, value] : platform::ReadSettingsFile(settingsIni))
        if (!IsSecret(name))
            settings.WriteString(name, value);
}

// Each secret is made only when its value is empty. Running setup again therefore keeps the
// passwords the installed database and help file are already keyed with.
void MakeMissingSecrets() {
    for (const Secret& secret : kSecrets)
        if (ExistingValue(secret).empty())
            OpenForWriting(secret.key, secret.visibility).WriteString(secret.name, secret.make());
}

// Throws when the shipped secrets file lacks the name, rather than copying with an empty password.
std::string ShippedPassword(const std::string& secretsIni, const char* secret) {
    for (const auto& [name, value] : platform::ReadSettingsFile(secretsIni))
        if (name == secret)
            return value;
    throw std::runtime_error(secretsIni + " holds no " + secret);
}

// Empty when the value is absent. SetUpInstallation calls MakeMissingSecrets first, so by the time
// this runs each RootOnly secret has been written.
std::string InstallationSecret(const char* name) {
    return OpenForWriting(platform::kSecretsKey, platform::KeyVisibility::RootOnly)
        .ReadString(name)
        .value_or("");
}

// The directories are made with 0755, then given to root and set to mode. Any failing step throws
// and leaves whatever was already made in place.
void MakeFolder(const fs::path& folder, unsigned mode) {
    if (!platform::MakeDirectories(folder.string(), 0755) || ::chown(folder.c_str(), 0, 0) != 0 ||
        ::chmod(folder.c_str(), mode) != 0)
        throw std::runtime_error("cannot prepare the folder " + folder.string());
}

void SetUpDatabase(const InstallationPaths& paths) {
    fs::path db = fs::path(paths.filesDir) / "DB";
    MakeFolder(db, kDatabaseFolderMode);
    // An existing database is left untouched, so reinstalling keeps its contents.
    if (fs::exists(db / platform::db::Database::kFileName))
        return;
    platform::db::CopyDatabase(paths.shippedDb,
                               ShippedPassword(paths.shippedSecrets, kDatabasePassword),
                               db.string(), InstallationSecret(kDatabasePassword));
}

// The help is no parent's data: each installation replaces it with the
// shipped one, keyed with this installation's help password.
void SetUpHelp(const InstallationPaths& paths) {
    const fs::path help = fs::path(paths.filesDir) / kHelpFile;
    // The copy is written to a .new file and renamed over the old help only once the copy returns,
    // so a failed copy leaves the old file in place. A .new left over from an earlier failure is
    // removed first.
    const std::string keyed = help.string() + ".new";
    fs::remove(keyed);
    platform::db::CopyDatabaseFile(paths.shippedHelp,
                                   ShippedPassword(paths.shippedSecrets, kHelpDatabasePassword),
                                   keyed, InstallationSecret(kHelpDatabasePassword));
    fs::rename(keyed, help);
}

} // namespace

// The three generators differ only in the two counts they pass to RandomCode.
std::string NewDatabasePassword() {
    std::string password;
    foundation::RandomCode(false, 4, 8, password, '-');
    return password;
}

std::string NewWordListKey() {
    std::string key;
    foundation::RandomCode(false, 1, 12, key, '-');
    return key;
}

std::string NewUnlockCodeKey() {
    std::string key;
    foundation::RandomCode(false, 1, 32, key, '-');
    return key;
}

void SetUpInstallation(const InstallationPaths& paths) {
    // The path must start and end with '/'. For example "/opt/x/" passes, while "/opt/x" and
    // "opt/x/" throw before anything is written.
    if (paths.installDir.empty() || paths.installDir.front() != '/' ||
        paths.installDir.back() != '/')
        throw std::runtime_error("the install folder must be absolute and end with \"/\": " +
                                 paths.installDir);
    WriteSettings(paths.installDir, paths.settingsIni);
    // Secrets are made before the database and help copies, which read them through
    // InstallationSecret.
    MakeMissingSecrets();
    SetUpDatabase(paths);
    SetUpHelp(paths);
    MakeFolder(fs::path(paths.filesDir) / "Updates", 0755);
}

} // namespace setup
