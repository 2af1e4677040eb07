#pragma once

#include "foundation/core/Settings.h"
#include "foundation/core/Version.h"
#include "foundation/update/QMHttpUpdate.h"
#include "platform/ipc/WindowMessages.h"

#include <functional>
#include <string>
#include <vector>

namespace updater {

using foundation::TStrings;

// The version this updater reports to the server.
inline constexpr const char* kAppVersion = foundation::kVigilorVersion;

// What the run needs from its window: the log (the memo), the buttons and
// the cursor, and one turn of the event loop.
struct UpdateRunHost {
    // Appends "date time<TAB>message" to the memo.
    std::function<void(const std::string& message)> addToLog;
    // The memo's lines; replaced by what "update.log" holds after command 19.
    std::function<TStrings()> logLines;
    std::function<void(const TStrings& lines)> setLogLines;
    // Buttons and cursor for a run (true) and back (false).
    std::function<void(bool running)> showRunning;
    std::function<void()> processMessages;
};

// One update run (the window's RunUpdate): command 18, the request, the
// script's downloads and unpacking into UpdatesDir, "update.lst" and
// "update.log", command 19, the time of the last update, the clean-up.
// The component's file and unzip events are bound to the run.
class TUpdateRun {
public:
    TUpdateRun(foundation::TQMHttpUpdate& http, foundation::TSettings& settings,
               std::string updatesDir, UpdateRunHost host);

    // window: the updater's window, target of the agent's progress messages.
    // A run started while one runs aborts it instead.
    void RunUpdate(platform::ipc::HWND window);
    bool Updating() const { return FUpdating; }

    // Saves the memo to "update.log" and sends command 19 with FParam 1.
    void ReportInstallFailure(platform::ipc::HWND window);

    const TStrings& InstallFiles() const { return FInstallFiles; }
    const TStrings& TempFiles() const { return FTempFiles; }
    const TStrings& TempDirs() const { return FTempDirs; }

private:
    void PrepareRequest();
    void AddFileVersionParam(const std::string& path);
    // True when the agent installed every file.
    bool InstallDownloaded(platform::ipc::HWND window);
    void CleanUp();
    void SaveUpdateLog();
    void LoadUpdateLog();
    bool MakeUnzipFolder();

    void HttpUpdateStdCmd_File(const std::string& fileName);
    void HttpUpdateUnzipBegin();
    void HttpUpdateUnzipEnd(const TStrings& files);

    foundation::TQMHttpUpdate& HttpUpdate;
    foundation::TSettings& Settings;
    std::string UpdatesDir;
    UpdateRunHost host_;
    bool FUpdating = false;
    bool preparing_ = false;
    TStrings FInstallFiles;
    TStrings FTempFiles;
    TStrings FTempDirs;
    std::string FUnzipTempDir;
};

} // namespace updater
