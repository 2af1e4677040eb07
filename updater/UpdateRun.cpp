#include "updater/UpdateRun.h"

#include "foundation/core/AgentChannel.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/InstallPath.h"
#include "foundation/core/ProgramFiles.h"
#include "foundation/core/QMApp.h"
#include "foundation/core/SharedBlock.h"
#include "foundation/update/UpdateManifest.h"
#include "foundation/update/UpdateSignature.h"
#include "platform/codepage/Codepage.h"
#include "platform/sysroot/AsciiText.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace updater {

namespace fs = std::filesystem;
using namespace foundation;

namespace {

// Tries of a fresh unpack folder before the run gives up.
constexpr int kUnzipFolderTries = 100;

bool IsZip(const std::string& path) {
    return platform::Lower(fs::path(path).extension().string()) == ".zip";
}

void RemoveFile(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// DeleteListedFiles: each file with its signature; failures are ignored.
void DeleteListedFiles(const TStrings& files) {
    for (const std::string& file : files) {
        RemoveFile(file);
        RemoveFile(file + kSignatureSuffix);
    }
}

// Lines of a text file, each ended by CR LF, in Windows-1250 or as they are
// (UTF-8).
void WriteLines(const std::string& path, const TStrings& lines, bool cp1250) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines)
        out << (cp1250 ? platform::ToCp1250(line) : line) << "\r\n";
}

// Removes the folder's empty subfolders, then the folder when it is empty.
void RemoveEmptyFolders(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_directory() && !entry.is_symlink())
            RemoveEmptyFolders(entry.path());
    fs::remove(folder, error); // fails, silently, when not empty
}

} // namespace

TUpdateRun::TUpdateRun(TQMHttpUpdate& http, TSettings& settings, std::string updatesDir,
                       UpdateRunHost host)
    : HttpUpdate(http), Settings(settings), UpdatesDir(std::move(updatesDir)),
      host_(std::move(host)) {
    HttpUpdate.OnStdCmd_File = [this](TQMHttpUpdate*, bool&, const std::string& fileName) {
        HttpUpdateStdCmd_File(fileName);
    };
    HttpUpdate.OnUnzipBegin = [this](TQMHttpUpdate*, const std::string&) {
        HttpUpdateUnzipBegin();
    };
    HttpUpdate.OnUnzipEnd = [this](TQMHttpUpdate*, const std::string&, const TStrings& files) {
        HttpUpdateUnzipEnd(files);
    };
}

void TUpdateRun::RunUpdate(platform::ipc::HWND window) {
    if (FUpdating) {
        HttpUpdate.Abort();
        return;
    }
    // A click queued while command 18 is pending arrives in the message
    // processing below, before FUpdating is set: it must not nest a run.
    if (preparing_)
        return;
    preparing_ = true;
    struct EndOfRun {
        TUpdateRun& run;
        ~EndOfRun() {
            run.FUpdating = false;
            run.preparing_ = false;
            run.host_.showRunning(false);
        }
    } end{*this};
    host_.showRunning(true);
    const ProxyRecord& proxy = Settings.Record.FProxy;
    if (proxy.FEnabled)
        HttpUpdate.Proxy = {platform::FromCp1250(proxy.FServer.Get()), proxy.FPort,
                            platform::FromCp1250(proxy.FUser.Get()),
                            platform::FromCp1250(proxy.FPassword.Get())};
    if (!SendAgentCommand(acPrepareUpdateSend, static_cast<std::int32_t>(window))) {
        host_.addToLog("Błąd uruchomienia aplikacji VigilorTray");
        return;
    }
    PrepareRequest();
    FUnzipTempDir.clear();
    FTempDirs.clear();
    FInstallFiles.clear();
    FTempFiles.clear();
    host_.processMessages();
    FUpdating = true;

    bool installed = false;
    if (HttpUpdate.Update())
        installed = InstallDownloaded(window);
    else
        ReportInstallFailure(window);
    // A failed run leaves none of its files, and so none of its folders.
    if (!installed)
        DeleteListedFiles(FInstallFiles);
    CleanUp();
}

void TUpdateRun::PrepareRequest() {
    HttpUpdate.InstalledSerial = InstalledUpdateSerial();
    HttpUpdate.Params.clear();
    HttpUpdate.FilesToSend.clear();
    HttpUpdate.SetAppVersion(kAppVersion);
    std::istringstream agentParams(Shared()->FParam1.Get());
    for (std::string line; std::getline(agentParams, line);)
        if (!platform::Trimmed(line).empty())
            HttpUpdate.Params.push_back(platform::Trimmed(line));
    HttpUpdate.Params.push_back(std::string("upgradeexefiles=") +
                                (Settings.Record.FUpdateExeFiles ? "1" : "0"));
    std::vector<std::string> programFiles;
    ProgramFileList(programFiles);
    for (const std::string& path : programFiles)
        AddFileVersionParam(path);
    if (fs::exists(UpdatesDir + "update.snd"))
        HttpUpdate.FilesToSend.push_back("userurl=" + UpdatesDir + "update.snd");
}

// Only the installation's programs carry a version (the one they were built
// with); libraries and data files have none, as files without a version
// resource had none.
void TUpdateRun::AddFileVersionParam(const std::string& path) {
    const std::string name = platform::Lower(fs::path(path).filename().string());
    std::error_code error;
    if (ProgramIndex(name) && fs::is_regular_file(path, error))
        HttpUpdate.Params.push_back(name + "=" + TQMApp::GetFileVersion());
}

// "update.lst" is UTF-8, as the agent reads it: an archive entry's name
// in any script survives (Windows-1250 cannot hold most of them).
bool TUpdateRun::InstallDownloaded(platform::ipc::HWND window) {
    host_.addToLog("Instaluję pliki");
    WriteLines(UpdatesDir + "update.lst", FInstallFiles, false);
    SaveUpdateLog();
    Shared()->FParam = 0;
    const bool ok = SendAgentCommand(acInstallUpdates, static_cast<std::int32_t>(window));
    LoadUpdateLog();
    if (!ok) {
        ReportInstallFailure(window);
        return false;
    }
    if ((Shared()->FResult & 0xFF) == 0)
        return false;
    // The update is in place: no list of it, or of an older one, is taken again.
    if (HttpUpdate.Manifest())
        StoreInstalledUpdateSerial(HttpUpdate.Manifest()->serial);
    Settings.Record.FLastUpdate = Now();
    Settings.Save();
    return true;
}

void TUpdateRun::ReportInstallFailure(platform::ipc::HWND window) {
    SaveUpdateLog();
    Shared()->FParam = 1;
    SendAgentCommand(acInstallUpdates, static_cast<std::int32_t>(window));
}

void TUpdateRun::CleanUp() {
    RemoveFile(UpdatesDir + "update.snd");
    RemoveFile(UpdatesDir + "update.lst");
    RemoveFile(UpdatesDir + kManifestName);
    RemoveFile(UpdatesDir + kManifestName + kSignatureSuffix);
    DeleteListedFiles(FTempFiles);
    // The agent removes each file it consumed with its signature; files it
    // moved into place leave their signature behind.
    for (const std::string& file : FInstallFiles)
        if (!fs::exists(file))
            RemoveFile(file + kSignatureSuffix);
    for (const std::string& folder : FTempDirs)
        RemoveEmptyFolders(folder);
}

void TUpdateRun::SaveUpdateLog() {
    WriteLines(UpdatesDir + "update.log", host_.logLines(), true);
}

void TUpdateRun::LoadUpdateLog() {
    std::ifstream in(UpdatesDir + "update.log", std::ios::binary);
    TStrings lines;
    for (const std::string& line : platform::SplitLines(in))
        lines.push_back(platform::FromCp1250(line));
    host_.setLogLines(lines);
}

void TUpdateRun::HttpUpdateStdCmd_File(const std::string& fileName) {
    (IsZip(fileName) ? FTempFiles : FInstallFiles).push_back(fileName);
}

// Each archive unpacks into a fresh folder "vg..." of UpdatesDir.
bool TUpdateRun::MakeUnzipFolder() {
    for (int i = 0; i < kUnzipFolderTries; ++i) {
        std::string pattern = UpdatesDir + "vgXXXXXX";
        if (::mkdtemp(pattern.data())) {
            FUnzipTempDir = pattern + "/";
            return true;
        }
    }
    return false;
}

void TUpdateRun::HttpUpdateUnzipBegin() {
    if (!MakeUnzipFolder())
        throw std::runtime_error("Nie można utworzyć folderu w " + UpdatesDir);
    HttpUpdate.SetUnzipDir(FUnzipTempDir);
    FTempDirs.push_back(FUnzipTempDir);
}

void TUpdateRun::HttpUpdateUnzipEnd(const TStrings& files) {
    FInstallFiles.insert(FInstallFiles.end(), files.begin(), files.end());
}

} // namespace updater
