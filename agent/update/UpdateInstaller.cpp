/*
 * Installs the files named in the update folder's update.lst, in list order, while holding the
 * agent's database lock. Each file must lie in the update folder and pass either the signed
 * manifest or its own signature. Difference files then go into the url or word table in one
 * transaction, helper programs run, replace.ini is scheduled, and a .ver file gives the version
 * name. Steps are logged to update.log; once the log is known writable, a failed step or the end
 * of the list adds a row in table version holding the outcome and the whole log.
 */
#include "agent/update/UpdateInstaller.h"

#include "agent/update/QMDBDiffText.h"
#include "agent/update/ReplaceIni.h"
#include "agent/update/UpdatePaths.h"
#include "foundation/core/AgentChannel.h"
#include "foundation/core/DateTime.h"
#include "foundation/update/UpdateLogTimestamp.h"
#include "foundation/update/UpdateSignature.h"
#include "platform/codepage/Codepage.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/process/Process.h"
#include "platform/sysinfo/SystemInfo.h"
#include "platform/sysroot/AsciiText.h"
#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/SystemRoot.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace agent {

namespace fs = std::filesystem;

namespace {

using platform::db::Access;
using platform::db::Table;

void RemoveWithSignature(const std::string& path) {
    std::error_code ignored;
    // Errors are ignored, so a missing file or a missing signature is not a failure.
    fs::remove(path, ignored);
    fs::remove(path + ".sig", ignored);
}

// The part after "name=" of the entry for name; empty when there is none.
std::string EntryValue(const std::vector<std::string>& entries, const std::string& name) {
    for (const auto& entry : entries)
        if (entry.starts_with(name + "="))
            return entry.substr(name.size() + 1);
    return {};
}

} // namespace

bool DBDiffReadTextFindKey(void*, Table& ADBToFindIn, const std::vector<std::string>& AFields) {
    // url rows are found by host, path and document together; any other table by word alone. A
    // missing entry searches for an empty value.
    if (ADBToFindIn.TableName() == "url")
        return ADBToFindIn.FindKey({EntryValue(AFields, "host"), EntryValue(AFields, "path"),
                                    EntryValue(AFields, "document")});
    return ADBToFindIn.FindKey({EntryValue(AFields, "word")});
}

TUpdateInstaller::TUpdateInstaller(UpdateHost host) : host_(std::move(host)) {}

bool TUpdateInstaller::InstallUpdates(std::uint32_t progressWindow, bool OnlyRecordFailure) {
    progressWindow_ = progressWindow;
    std::string versionName;
    // paths_ and currentIndex_ feed every progress message, so they are reset before the first one
    // is sent.
    paths_.clear();
    currentIndex_ = 0;
    host_.waitDatabaseOpen();
    // The lock is held for the whole run, failure record included.
    std::lock_guard lock(*host_.databaseLock);
    if (OnlyRecordFailure) {
        // Only a failed record is written, still with its log line, and the last recorded version
        // name is repeated.
        WriteVersionRecord("", false);
        return false;
    }
    // Every step logs into "update.log": without it nothing is installed,
    // consumed or recorded.
    if (!UpdateLogWritable())
        return false;
    LoadUpdateList();
    publicKeyHex_ = foundation::UpdatePublicKey();
    manifest_.reset();
    const std::string manifestPath = host_.updatesDir + foundation::kManifestName;
    // Without a manifest every file is checked by its own signature; a manifest that fails to load
    // stops the run.
    if (fs::exists(manifestPath)) {
        std::string error;
        manifest_ = foundation::LoadSignedManifest(manifestPath, publicKeyHex_, error);
        if (!manifest_)
            return Fail("Nieprawidłowa lista plików aktualizacji: " + error);
    }
    // currentIndex_ is a member so that SendInstallProgress can report which file is in hand; the
    // first failing file stops the run, and later files stay untouched.
    for (; currentIndex_ < static_cast<int>(paths_.size()); ++currentIndex_)
        if (!InstallPath(paths_[currentIndex_], versionName))
            return false;
    WriteVersionRecord(versionName, true);
    return true;
}

void TUpdateInstaller::LoadUpdateList() {
    std::ifstream in(host_.updatesDir + "update.lst", std::ios::binary);
    for (const std::string& line : platform::SplitLines(in))
        if (!line.empty())
            paths_.push_back(platform::IsValidUtf8(line) ? line : platform::FromCp1250(line));
}

bool TUpdateInstaller::InstallPath(const std::string& path, std::string& versionName) {
    const std::string name = platform::Lower(fs::path(path).filename().string());
    const std::string ext = platform::Lower(fs::path(path).extension().string());
    bool deleteAfter = false;
    SendInstallProgress(0);
    if (!IsInsideFolder(path, host_.updatesDir))
        return Fail("Plik spoza folderu aktualizacji: " + path);
    if (!Verified(path))
        return Fail("Brak prawidłowego podpisu pliku: " + path);

    if (ext == ".dif") {
        if (name != "url.dif" && name != "word.dif")
            return Fail("Błąd instalacji pliku: " + path);
        // deleteAfter takes effect only at the end; a file that fails returns first and stays,
        // together with its signature.
        deleteAfter = true;
        AppendUpdateLog("Instaluję plik: " + path);
        if (!InstallDifferenceFile(path, name == "url.dif" ? "url" : "word"))
            return Fail("Błąd instalacji pliku");
        AppendUpdateLog("Plik zainstalowano");
    } else if (name == "xupdate") {
        // xupdate is started, left running and kept in the folder; xupdatew is waited for and then
        // removed.
        RunHelperProgram(path, false);
    } else if (name == "xupdatew") {
        RunHelperProgram(path, true);
        deleteAfter = true;
    } else if (name == "replace.ini") {
        deleteAfter = true;
        if (!ApplyReplaceFile(path))
            return Fail("Błąd instalacji pliku replace.ini");
        AppendUpdateLog("Część plików zostanie uaktualniona po restarcie systemu");
    } else if (ext == ".ver") {
        deleteAfter = true;
        // The lower-cased name minus ".ver": "7.2b.ver" gives "7.2b"; a later .ver in the list
        // overrides an earlier one.
        versionName = name.substr(0, name.size() - 4);
    }
    // Files matching no case are passed over and left in place.
    if (deleteAfter)
        RemoveWithSignature(path);
    SendInstallProgress(100);
    return true;
}

// The list's digest is read in large blocks once; a file directly in the
// update folder is one of the update's downloads and must be on the list.
bool TUpdateInstaller::Verified(const std::string& path) const {
    const std::string name = fs::path(path).lexically_relative(host_.updatesDir).string();
    if (manifest_ && name.find('/') == std::string::npos)
        return foundation::MatchesManifest(*manifest_, name, path);
    return foundation::VerifyUpdateSignature(path, publicKeyHex_);
}

bool TUpdateInstaller::Fail(const std::string& logLine) {
    AppendUpdateLog(logLine);
    WriteVersionRecord("", false);
    return false;
}

// The whole file or none of it: its lines go into one transaction, and a
// line that fails (an unknown column, a value its field cannot take) rolls
// back every line before it. The reason is logged; the installation fails.
bool TUpdateInstaller::InstallDifferenceFile(const std::string& path,
                                             const std::string& tableName) {
    platform::db::Database& database = host_.database();
    database.StartTransaction();
    try {
        if (ApplyDifferenceFile(path, tableName)) {
            database.Commit();
            return true;
        }
        // Execute returns false only when no Dataset is set; that case is rolled back too.
        database.Rollback();
        return false;
    } catch (const std::exception& e) {
        if (database.InTransaction())
            database.Rollback();
        AppendUpdateLog("Błąd instalacji pliku " + path + " " + e.what());
        return false;
    }
}

// The agent's message queue is not processed meanwhile: a nested request
// would write its rows into this file's transaction and lose them with it.
bool TUpdateInstaller::ApplyDifferenceFile(const std::string& path, const std::string& tableName) {
    Table table(host_.database(), tableName, Access::ReadWrite);
    // The url key lookup runs on idxHost; word sets an empty index name.
    table.SetIndex(tableName == "url" ? "idxHost" : "");
    TQMDBDiffReadText reader;
    reader.Dataset = &table;
    reader.FileName = path;
    reader.OnFindKey = DBDiffReadTextFindKey;
    // The updater's bar moves in whole percents: a percentage it already
    // has is not sent again, but every 100 is.
    int lastSent = -1;
    reader.OnProgress = [this, &lastSent](void*, int count) {
        // Reports of 0, 0, 12, 12, 100, 100 send 0, 12, 100, 100.
        if (count != lastSent || count == 100)
            SendInstallProgress(count);
        lastSent = count;
    };
    return reader.Execute();
}

// Sets owner-only rwx so the downloaded helper can run, without checking chmod's result, and
// passes the install folder as its one argument. With waitForEnd it waits without limit (-1). A
// start that gives no pid is neither waited for nor treated as a failure.
void TUpdateInstaller::RunHelperProgram(const std::string& path, bool waitForEnd) {
    ::chmod(path.c_str(), 0700);
    auto pid = platform::StartProgram(path, {host_.installDir});
    if (pid && waitForEnd)
        platform::WaitForProgram(*pid, -1);
}

bool TUpdateInstaller::ApplyReplaceFile(const std::string& path) {
    FolderPlaceholders folders{platform::WithoutTrailingSeparator(platform::SystemRoot()),
                               platform::WithoutTrailingSeparator(platform::SystemFolder()),
                               platform::WithoutTrailingSeparator(host_.installDir)};
    return ApplyReplaceIni(path, folders, publicKeyHex_,
                           [this](const std::string& line) { AppendUpdateLog(line); });
}

void TUpdateInstaller::SendInstallProgress(int Percent) {
    using namespace foundation;
    // wParam packs InstallProgress in the low word and the number of files in the high word.
    // lParam packs the 1-based file index in the low word and the percentage in the high word; the
    // 3rd of 5 files at 40% gives MAKELONG(3, 40).
    platform::ipc::SendMessage(
        progressWindow_, WM_FONTCHANGE,
        MAKELONG(InstallProgress, static_cast<std::uint16_t>(paths_.size())),
        static_cast<std::int32_t>(MAKELONG(static_cast<std::uint16_t>(currentIndex_ + 1),
                                           static_cast<std::uint16_t>(Percent))));
}

bool TUpdateInstaller::UpdateLogWritable() const {
    return ::access((host_.updatesDir + "update.log").c_str(), W_OK) == 0;
}

void TUpdateInstaller::AppendUpdateLog(const std::string& Message) {
    const std::string logFile = host_.updatesDir + "update.log";
    // There is no O_CREAT, so the log must already exist, and any failure to open or write it
    // throws.
    platform::Descriptor fd(::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (fd.Get() < 0)
        throw std::runtime_error("Nie można otworzyć pliku " + logFile + ": " +
                                 std::strerror(errno));
    const std::string line =
        foundation::UpdateLogTimestamp() + "\t" + platform::ToCp1250(Message) + "\r\n";
    if (!platform::WriteFully(fd.Get(), line.data(), line.size()))
        throw std::runtime_error("Błąd zapisu pliku " + logFile);
}

void TUpdateInstaller::WriteVersionRecord(std::string VersionName, bool Success) {
    // Logged first so that the stored log ends with this outcome.
    AppendUpdateLog(Success ? "Instalacja zakończona" : "Instalacja zakończona niepowodzeniem");
    Table version(host_.database(), "version", Access::ReadWrite);
    version.Last();
    // With no name given, the last row's num is carried on; an empty table leaves the name empty.
    if (VersionName.empty() && !version.IsEmpty())
        VersionName = version.FieldByName("num").AsString();
    const std::string logFile = host_.updatesDir + "update.log";
    version.Append();
    version.FieldByName("num").SetAsString(VersionName);
    version.FieldByName("date").SetAsDateTime(foundation::Now());
    version.FieldByName("success").SetAsBoolean(Success);
    // The whole log is stored after conversion from Windows-1250 to UTF-8; without the file the
    // field is left unset.
    if (fs::exists(logFile))
        version.FieldByName("log").SetAsString(
            platform::FromCp1250(platform::ReadWholeFile(logFile).value_or("")));
    version.Post();
}

} // namespace agent
