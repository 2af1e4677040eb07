#pragma once

#include "foundation/update/UpdateManifest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The HTTP update component: one multipart/form-data POST that describes the
// installation, a reply that is a small command script, downloads by GET and
// the unpacking of downloaded ZIP archives, all reported through events and a
// five-level log.
//
// Update and CheckVersion block their caller but keep the caller's Qt event
// loop running (the transfer is driven by curl's multi interface from a nested
// loop), so window handlers run re-entrantly during a request; Abort is the
// one supported re-entrant call.
//
// Nothing the server sends is trusted by its name or size: downloads land
// only inside FilesToRecvDir under plain names; the first "file" line fetches
// the update's signed list ("update.man" beside the script, see
// UpdateManifest.h), whose serial must rise above InstalledSerial, and every
// download must be on it under its saved name with its size and digest
// before it is listed or unpacked; a news document is checked against its
// detached signature (name + ".sig") with PublicKeyHex before it is shown;
// archive entries stay inside UnzipDir and every body is bounded. The script
// arrives in Windows-1250, as the server writes it, and is read as UTF-8
// from then on.
namespace foundation {

class CurlTransfer;
struct TransferRequest;

enum TQMHttpUpdateMode { umMode_Unknown, umMode_Update, umMode_CheckVersion };

enum TQMHttpUpdateLogOption {
    updLogPostData = 0,
    updLogUpdate = 1,
    updLogUnzip = 2,
    updLogRecvFiles = 3,
    updLogStdCmdMsg = 4,
};
using TQMHttpUpdateLogOptions = std::set<TQMHttpUpdateLogOption>;

enum TQMHttpUpdateParamsOption {
    updSendAppName,
    updSendAppVersion,
    updSendCpuInfo,
    updSendWinVer,
    updSendSysVolSerialNo,
    updSendBiosDate,
};
using TQMHttpUpdateParamsOptions = std::set<TQMHttpUpdateParamsOption>;

// Proxy of the HTTP client; an empty server means a direct connection.
struct TQMHttpProxy {
    std::string Server;
    int Port = 0;
    std::string User;
    std::string Password;
};

class TQMHttpUpdate;
using TStrings = std::vector<std::string>;

using TNotifyEvent = std::function<void(TQMHttpUpdate* Sender)>;
using TComandNotifyEvent = std::function<void(TQMHttpUpdate* Sender, bool& VError)>;
using TOnCommandEvent =
    std::function<void(TQMHttpUpdate* Sender, bool& VError, const std::string& ACmd,
                       const TStrings& AParamLst, const std::string& AScriptLine)>;
using TOnCommandErrorEvent =
    std::function<void(TQMHttpUpdate* Sender, const std::string& ACmd, const TStrings& AParamLst,
                       const std::string& AScriptLine)>;
using TOnRetryEvent = std::function<void(TQMHttpUpdate* Sender, int ARetryCnt)>;
using TOnStdCmd_FileEvent =
    std::function<void(TQMHttpUpdate* Sender, bool& VError, const std::string& AFileName)>;
using TOnStdCmd_MsgEvent =
    std::function<void(TQMHttpUpdate* Sender, bool& VError, const std::string& AMsg)>;
// AStream: the whole downloaded document.
using TOnStdCmd_MsgFileEvent =
    std::function<void(TQMHttpUpdate* Sender, bool& VError, const std::string& AStream)>;
using TOnStdCmd_ErrorEvent = TOnStdCmd_MsgEvent;
using TOnHttpWorkBeginEvent =
    std::function<void(TQMHttpUpdate* Sender, std::int64_t AWorkCountMax)>;
using TOnHttpWorkEvent = std::function<void(TQMHttpUpdate* Sender, std::int64_t AWorkCount)>;
using TOnHttpWorkEndEvent = TNotifyEvent;
using TOnUnzipEvent = std::function<void(TQMHttpUpdate* Sender, const std::string& AFileName)>;
using TOnUnzipEndEvent = std::function<void(TQMHttpUpdate* Sender, const std::string& AFileName,
                                            const TStrings& AFileList)>;
using TOnAddToLogEvent = std::function<void(TQMHttpUpdate* Sender, const std::string& AMsg)>;

class TQMHttpUpdate {
public:
    TQMHttpUpdate();
    virtual ~TQMHttpUpdate();
    TQMHttpUpdate(const TQMHttpUpdate&) = delete;
    TQMHttpUpdate& operator=(const TQMHttpUpdate&) = delete;

    // One request to URLToUpdate; true when the POST, the script, every
    // download and every unpacking succeeded.
    virtual bool Update();
    // The same request to URLToCheckVersion, without log lines of its own.
    virtual bool CheckVersion();
    // Ends the running transfer at once; no retry follows.
    void Abort();

    // Properties in their declared order.
    std::string AppName;
    // The version compiled into the program while AppVersionFromResource.
    std::string AppVersion() const;
    void SetAppVersion(const std::string& Value);
    bool AppVersionFromResource() const { return appVersionFromResource_; }
    void SetAppVersionFromResource(bool Value) { appVersionFromResource_ = Value; }
    bool Aborted() const { return aborted_; }
    char CmdDelimiter = ' ';
    std::string ErrorMsg;
    bool HandleStdCmd = true;
    std::string URLToCheckVersion;
    const std::string& URLToRecv() const { return urlToRecv_; }
    std::string URLToUpdate;
    const std::string& FileNameToRecv() const { return fileNameToRecv_; }
    const TStrings& FilesRecvList() const { return filesRecvList_; }
    int FilesRecv() const { return filesRecv_; }
    // "field=path" lines.
    TStrings FilesToSend;
    const std::string& FilesToSendDir() const { return filesToSendDir_; }
    void SetFilesToSendDir(const std::string& Value);
    int FilesToRecv() const { return filesToRecv_; }
    const std::string& FilesToRecvDir() const { return filesToRecvDir_; }
    void SetFilesToRecvDir(const std::string& Value);
    int MaxRetries = 3;
    int RetryCnt() const { return retryCnt_; }
    TQMHttpUpdateMode Mode() const { return mode_; }
    TQMHttpUpdateLogOptions LogOptions{updLogPostData, updLogUpdate, updLogUnzip, updLogRecvFiles,
                                       updLogStdCmdMsg};
    // "name=value" lines.
    TStrings Params;
    TQMHttpUpdateParamsOptions ParamsOptions{updSendAppName, updSendAppVersion};
    std::string LastVersion;
    bool IsLastVersion = false;
    const std::string& UnzipDir() const { return unzipDir_; }
    void SetUnzipDir(const std::string& Value);
    bool UnzipFiles = true;
    std::string UnzipPassword;
    // True: only https:// addresses are fetched.
    bool UseSSL = false;

    // The HTTP client's settings, kept between requests.
    TQMHttpProxy Proxy;
    // Seconds without progress before a transfer fails as any failed try
    // does; 0 = no limit.
    int ReadTimeout = 0;
    // A CA bundle for the server's certificate; empty = the system's store.
    std::string CAFile;

    // What this build adds: the key every download is checked with (hex
    // Ed25519; empty verifies nothing) and the bounds of what a server can
    // make this component receive and write.
    std::string PublicKeyHex;
    std::int64_t MaxScriptSize = 1 << 20;
    std::int64_t MaxFileSize = 256ll << 20;
    std::int64_t MaxRunSize = 1ll << 30; // all downloads and unpacked files of one request
    int MaxUnzipEntries = 10000;
    // The serial of the installed update: a signed list must rise above it.
    std::uint64_t InstalledSerial = 0;
    // The signed list of this request's update, once a "file" line fetched it;
    // it is also saved as FilesToRecvDir + "update.man" (+ ".sig").
    const std::optional<UpdateManifest>& Manifest() const { return manifest_; }

    // Published events.
    TOnAddToLogEvent OnAddToLog;
    TNotifyEvent OnCheckVersionBegin, OnCheckVersionEnd, OnCheckVersionError;
    TNotifyEvent OnUpdateBegin, OnUpdateEnd, OnUpdateError;
    TNotifyEvent OnExecScriptBegin, OnExecScriptEnd, OnExecScriptError;
    TNotifyEvent OnPostDataBegin, OnPostDataEnd;
    TOnRetryEvent OnPostDataRetry;
    TNotifyEvent OnPostDataError;
    TOnHttpWorkBeginEvent OnHttpRecvBegin;
    TOnHttpWorkEvent OnHttpRecv;
    TOnHttpWorkEndEvent OnHttpRecvEnd;
    TOnHttpWorkBeginEvent OnHttpSendBegin;
    TOnHttpWorkEvent OnHttpSend;
    TOnHttpWorkEndEvent OnHttpSendEnd;
    TNotifyEvent OnGetStreamBegin, OnGetStreamEnd;
    TOnRetryEvent OnGetStreamRetry;
    TNotifyEvent OnGetStreamError;
    TOnCommandEvent OnCmd;
    TOnCommandErrorEvent OnStdCmdParamsError;
    TComandNotifyEvent OnStdCmd_LastVersion, OnStdCmd_SourceUrl;
    TOnStdCmd_MsgEvent OnStdCmd_Msg;
    TOnStdCmd_MsgFileEvent OnStdCmd_MsgFile;
    TOnStdCmd_FileEvent OnStdCmd_File;
    TOnStdCmd_ErrorEvent OnStdCmd_Error;
    TOnUnzipEvent OnUnzipBegin;
    TOnUnzipEndEvent OnUnzipEnd;
    TOnUnzipEvent OnUnzipError;

    // The request body of the current Params, FilesToSend and options, and
    // its Content-Type; public so the exact bytes can be checked.
    std::string BuildRequest(const std::string& boundary, std::string& contentType);

private:
    // One download target: bytes arrive through write, in order.
    struct Sink {
        std::function<bool(const char* data, std::size_t size)> write;
        std::function<void()> restart; // before every try
    };

    bool RunRequest(const std::string& URL, const TNotifyEvent& OnError, const TNotifyEvent& OnEnd,
                    const TNotifyEvent& OnBegin);
    bool PostData(const std::string& URL, const std::string& body, const std::string& contentType);
    bool GetStream(bool& VError, const std::string& URL, bool Count, Sink& sink,
                   std::int64_t maxSize);
    // A small file fetched at once, silently (a part of another download).
    bool FetchQuiet(const std::string& URL, std::int64_t maxSize, std::string& body);
    bool LoadManifest(bool& VError);
    bool SaveManifest(const std::string& text, const std::string& signature);
    void SetBaseURL(const std::string& URL);
    std::string AbsoluteURL(const std::string& URL) const;
    void AddToLog(const std::string& Msg, TQMHttpUpdateLogOption Level);
    bool Transfer(TransferRequest& request, std::string& error);
    TransferRequest NewRequest(const std::string& URL);

    // The script (QMHttpUpdateScript.cpp).
    bool ExecScript();
    bool DoStdCmd(bool& VError, const std::string& Cmd, const std::string& ScriptLine,
                  const TStrings& Params);
    void DoStdCmd_LastVersion(bool& VError, const std::string& Version);
    void DoStdCmd_SourceUrl(bool& VError, const std::string& URL);
    void DoStdCmd_Msg(bool& VError, const std::string& Msg);
    void DoStdCmd_MsgFile(bool& VError, const std::string& URL);
    void DoStdCmd_File(bool& VError, const TStrings& Params);
    void DoStdCmd_Error(bool& VError, const std::string& Msg);
    std::string GetLocalFileName(const TStrings& Params, int URLIndex, int LocalIndex);
    bool DownloadFile(bool& VError, const std::string& URL, const std::string& localName);
    bool UnzipFile(const std::string& FileName);
    void FailCommand(bool& VError, const std::string& logLine);

    std::string appVersion_;
    bool appVersionFromResource_ = true;
    bool aborted_ = false;
    std::string urlToRecv_;
    std::string fileNameToRecv_;
    TStrings filesRecvList_;
    int filesRecv_ = 0;
    std::string filesToSendDir_ = "./";
    int filesToRecv_ = 0;
    std::string filesToRecvDir_ = "./";
    int retryCnt_ = 0;
    TQMHttpUpdateMode mode_ = umMode_Unknown;
    std::string unzipDir_ = "./";

    std::unique_ptr<CurlTransfer> http_;
    TStrings script_;
    std::string baseURL_;
    std::string scriptBaseURL_;
    std::optional<UpdateManifest> manifest_;
    bool posting_ = true;
    std::int64_t runBytes_ = 0;
};

} // namespace foundation
