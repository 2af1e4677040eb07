#pragma once

#include "agent/update/UpdateHost.h"
#include "foundation/update/UpdateManifest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::db {
class Table;
}

namespace agent {

// The agent's key lookup for difference files: on url (its index idxHost) the
// entries host, path and document of AFields, on word its primary key word.
bool DBDiffReadTextFindKey(void* Sender, platform::db::Table& ADBToFindIn,
                           const std::vector<std::string>& AFields);

// Command 19: installs the files named in UpdatesDir + "update.lst", logs into
// "update.log", records the outcome in table version and reports progress to
// the updater's window. A file is applied, run or moved into place only when
// it is verified against the installation's "UpdatePublicKey": a download
// of the update by the signed list "update.man" the updater left beside it
// (its name, size and digest), any other file (an unpacked archive entry)
// by its detached signature (name + ".sig").
class TUpdateInstaller {
public:
    explicit TUpdateInstaller(UpdateHost host);

    // progressWindow: the updater's window (ModalWindow while this runs).
    // Returns true when installed. A failing file is logged and recorded
    // (false); a difference file is applied whole or not at all. Without a
    // writable "update.log" it returns false at once, with nothing consumed
    // and no version row.
    bool InstallUpdates(std::uint32_t progressWindow, bool OnlyRecordFailure);

    // WM_FONTCHANGE, MAKELONG(InstallProgress, path count),
    // MAKELONG(current index + 1, Percent), sent to the progress window.
    void SendInstallProgress(int Percent);
    // One line "date time<TAB>Message" appended to UpdatesDir + "update.log";
    // throws when the file is missing.
    void AppendUpdateLog(const std::string& Message);
    // Appends the version row of this attempt (empty name = the last row's).
    void WriteVersionRecord(std::string VersionName, bool Success);

private:
    bool InstallPath(const std::string& path, std::string& versionName);
    bool InstallDifferenceFile(const std::string& path, const std::string& tableName);
    bool ApplyDifferenceFile(const std::string& path, const std::string& tableName);
    bool UpdateLogWritable() const;
    bool Verified(const std::string& path) const;
    void RunHelperProgram(const std::string& path, bool waitForEnd);
    bool ApplyReplaceFile(const std::string& path);
    bool Fail(const std::string& logLine);
    void LoadUpdateList();

    UpdateHost host_;
    std::uint32_t progressWindow_ = 0;
    std::string publicKeyHex_;
    std::optional<foundation::UpdateManifest> manifest_;
    std::vector<std::string> paths_;
    int currentIndex_ = 0;
};

} // namespace agent
