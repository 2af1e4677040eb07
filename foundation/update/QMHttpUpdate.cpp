#include "foundation/update/QMHttpUpdate.h"

#include "foundation/core/IOUtils.h"
#include "foundation/core/QMApp.h"
#include "foundation/core/StrUtils.h"
#include "foundation/update/CurlTransfer.h"
#include "foundation/update/FormDataBody.h"
#include "foundation/update/MachineFacts.h"
#include "foundation/update/UpdateSignature.h"
#include "platform/codepage/Codepage.h"
#include "platform/sysroot/AsciiText.h"
#include "platform/sysroot/DescriptorIo.h"

#include <cstdio>
#include <curl/curl.h>
#include <stdexcept>

namespace foundation {

namespace {

bool HasFolderPart(const std::string& path) {
    return path.find('/') != std::string::npos;
}

std::string ReadWholeFile(const std::string& path) {
    std::optional<std::string> content = platform::ReadWholeFile(path);
    if (!content)
        throw std::runtime_error("Nie można otworzyć pliku " + path);
    return *content;
}

// The value of the first line whose name equals Name (ASCII case folded).
std::string ValueOf(const TStrings& lines, const std::string& Name) {
    for (const std::string& line : lines) {
        std::size_t equals = line.find('=');
        if (equals != std::string::npos && platform::SameTextAscii(line.substr(0, equals), Name))
            return line.substr(equals + 1);
    }
    return "";
}

} // namespace

TQMHttpUpdate::TQMHttpUpdate() : http_(std::make_unique<CurlTransfer>()) {}

TQMHttpUpdate::~TQMHttpUpdate() {
    Abort();
}

std::string TQMHttpUpdate::AppVersion() const {
    return appVersionFromResource_ ? TQMApp::GetFileVersion() : appVersion_;
}

void TQMHttpUpdate::SetAppVersion(const std::string& Value) {
    if (!appVersionFromResource_)
        appVersion_ = Value;
}

void TQMHttpUpdate::SetFilesToSendDir(const std::string& Value) {
    filesToSendDir_ = WithBackslash(Value);
}

void TQMHttpUpdate::SetFilesToRecvDir(const std::string& Value) {
    filesToRecvDir_ = WithBackslash(Value);
}

void TQMHttpUpdate::SetUnzipDir(const std::string& Value) {
    unzipDir_ = WithBackslash(Value);
}

bool TQMHttpUpdate::Update() {
    mode_ = umMode_Update;
    AddToLog("Pobieranie plików aktualizacji", updLogUpdate);
    bool result = RunRequest(URLToUpdate, OnUpdateError, OnUpdateEnd, OnUpdateBegin);
    if (result)
        AddToLog("Pobieranie plików aktualizacji zakończone", updLogUpdate);
    else if (aborted_)
        AddToLog("Aktualizacja przerwana przez użytkownika", updLogUpdate);
    else
        AddToLog(Format("Aktualizacja zakończona niepowodzeniem. Kod błędu: %s", ErrorMsg),
                 updLogUpdate);
    return result;
}

bool TQMHttpUpdate::CheckVersion() {
    mode_ = umMode_CheckVersion;
    return RunRequest(URLToCheckVersion, OnCheckVersionError, OnCheckVersionEnd,
                      OnCheckVersionBegin);
}

void TQMHttpUpdate::Abort() {
    aborted_ = true;
    http_->Abort();
}

void TQMHttpUpdate::AddToLog(const std::string& Msg, TQMHttpUpdateLogOption Level) {
    if (OnAddToLog && LogOptions.count(Level))
        OnAddToLog(this, Msg);
}

bool TQMHttpUpdate::RunRequest(const std::string& URL, const TNotifyEvent& OnError,
                               const TNotifyEvent& OnEnd, const TNotifyEvent& OnBegin) {
    aborted_ = false;
    posting_ = true;
    filesRecv_ = 0;
    filesToRecv_ = 0;
    filesRecvList_.clear();
    runBytes_ = 0;
    manifest_.reset();
    SetBaseURL(URL);
    scriptBaseURL_ = baseURL_;
    if (OnBegin)
        OnBegin(this);
    std::string contentType;
    const std::string body = BuildRequest(NewBoundary(), contentType);
    bool result = false;
    if (PostData(URL, body, contentType)) {
        posting_ = false;
        result = ExecScript();
    }
    const TNotifyEvent& last = result ? OnEnd : OnError;
    if (last)
        last(this);
    return result;
}

std::string TQMHttpUpdate::BuildRequest(const std::string& boundary, std::string& contentType) {
    FormDataBody body(boundary);
    if (ParamsOptions.count(updSendAppName))
        body.AddField("appname", AppName);
    if (ParamsOptions.count(updSendAppVersion))
        body.AddField("appversion", AppVersion());
    if (ParamsOptions.count(updSendCpuInfo)) {
        ProcessorFacts cpu = GetProcessorFacts();
        body.AddField("cpumanufacture", cpu.manufacture);
        body.AddField("cpuname", cpu.name);
        body.AddField("cpufreq", cpu.frequency);
    }
    if (ParamsOptions.count(updSendWinVer)) {
        SystemVersionFacts version = GetSystemVersionFacts();
        body.AddField("winver", version.winver);
        body.AddField("winverno", version.winverno);
        body.AddField("wintype", version.wintype);
    }
    if (ParamsOptions.count(updSendSysVolSerialNo)) {
        SystemVolumeFacts volume = GetSystemVolumeFacts();
        body.AddField("sysvol", volume.sysvol);
        body.AddField("sysvolserialno", volume.serialNo);
    }
    if (ParamsOptions.count(updSendBiosDate))
        body.AddField("biosdate", ReadBiosDate().value_or("0000-00-00"));
    // A name's value is looked up by the name, so a repeated name sends the
    // first line's value each time; a line without "=" sends an empty field.
    for (const std::string& line : Params) {
        std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            body.AddField("", "");
        else
            body.AddField(line.substr(0, equals), ValueOf(Params, line.substr(0, equals)));
    }
    body.AddField("", "");
    for (const std::string& line : FilesToSend) {
        std::size_t equals = line.find('=');
        const std::string field = equals == std::string::npos ? line : line.substr(0, equals);
        std::string path = equals == std::string::npos ? "" : line.substr(equals + 1);
        if (!HasFolderPart(path))
            path = filesToSendDir_ + path;
        body.AddFile(field, path, "binary-data", ReadWholeFile(path));
    }
    contentType = body.ContentType();
    return body.Finish();
}

TransferRequest TQMHttpUpdate::NewRequest(const std::string& URL) {
    TransferRequest request;
    request.url = URL;
    request.httpsOnly = UseSSL;
    if (!Proxy.Server.empty()) {
        request.proxyServer = Proxy.Server + ":" + std::to_string(Proxy.Port);
        request.proxyUser = Proxy.User;
        request.proxyPassword = Proxy.Password;
    }
    request.caFile = CAFile;
    request.readTimeoutSeconds = ReadTimeout;
    return request;
}

bool TQMHttpUpdate::Transfer(TransferRequest& request, std::string& error) {
    urlToRecv_ = request.url;
    if (aborted_) {
        error = "Przerwano";
        return false;
    }
    const bool done = http_->Run(request, error);
    // A transfer cut off by the end of the program's event loop (its window
    // closed) is an abort, like the button's.
    if (!done && http_->Aborted())
        aborted_ = true;
    return done;
}

bool TQMHttpUpdate::PostData(const std::string& URL, const std::string& body,
                             const std::string& contentType) {
    retryCnt_ = 1;
    ErrorMsg.clear();
    script_.clear();
    AddToLog("Łączenie z serwerem", updLogPostData);
    if (OnPostDataBegin)
        OnPostDataBegin(this);
    for (;;) {
        std::string reply;
        TransferRequest request = NewRequest(URL);
        request.body = body;
        request.contentType = contentType;
        request.maxBodySize = MaxScriptSize;
        request.onData = [&reply](const char* data, std::size_t size, std::string&) {
            reply.append(data, size);
            return true;
        };
        request.onSendBegin = [this](std::int64_t total) {
            if (OnHttpSendBegin)
                OnHttpSendBegin(this, total);
        };
        request.onSend = [this](std::int64_t sent) {
            if (OnHttpSend)
                OnHttpSend(this, sent);
        };
        std::string error;
        const bool sent = Transfer(request, error);
        if (OnHttpSendEnd)
            OnHttpSendEnd(this);
        if (sent) {
            script_ = platform::SplitLines(platform::FromCp1250(reply));
            ErrorMsg.clear();
            if (OnPostDataEnd)
                OnPostDataEnd(this);
            AddToLog("Połączono z serwerem", updLogPostData);
            return true;
        }
        ErrorMsg = error;
        ++retryCnt_;
        if (aborted_ || retryCnt_ > MaxRetries) {
            if (OnPostDataError)
                OnPostDataError(this);
            AddToLog(Format("Błąd połączenia z serwerem. Kod błędu: %s", ErrorMsg), updLogPostData);
            return false;
        }
        if (OnPostDataRetry)
            OnPostDataRetry(this, retryCnt_);
        char line[160];
        std::snprintf(line, sizeof line, "Ponowne łączenie z serwerem (próba %d z %d). ", retryCnt_,
                      MaxRetries);
        AddToLog(line + Format("Poprzednia próba zakończyła się błędem: %s", ErrorMsg),
                 updLogPostData);
    }
}

bool TQMHttpUpdate::GetStream(bool& VError, const std::string& URL, bool Count, Sink& sink,
                              std::int64_t maxSize) {
    VError = false;
    retryCnt_ = 1;
    ErrorMsg.clear();
    char line[160];
    std::snprintf(line, sizeof line, "Pobieranie pliku %d z %d", filesRecv_ + 1, filesToRecv_);
    AddToLog(line, updLogRecvFiles);
    if (OnGetStreamBegin)
        OnGetStreamBegin(this);
    const std::string address = AbsoluteURL(URL);
    for (;;) {
        sink.restart();
        std::int64_t received = 0;
        TransferRequest request = NewRequest(address);
        request.maxBodySize = std::min(maxSize, MaxRunSize - runBytes_);
        request.onReceiveBegin = [this](std::int64_t total) {
            if (OnHttpRecvBegin && !posting_)
                OnHttpRecvBegin(this, total);
        };
        request.onData = [this, &sink, &received](const char* data, std::size_t size,
                                                  std::string& error) {
            received += static_cast<std::int64_t>(size);
            if (OnHttpRecv)
                OnHttpRecv(this, received);
            if (sink.write(data, size))
                return true;
            error = "Błąd zapisu pliku";
            return false;
        };
        std::string error;
        const bool got = Transfer(request, error);
        if (OnHttpRecvEnd)
            OnHttpRecvEnd(this);
        if (got) {
            runBytes_ += received;
            ErrorMsg.clear();
            if (Count)
                ++filesRecv_;
            if (OnGetStreamEnd)
                OnGetStreamEnd(this);
            AddToLog("Pobieranie pliku zakończone", updLogRecvFiles);
            return true;
        }
        ErrorMsg = error;
        ++retryCnt_;
        if (aborted_ || retryCnt_ > MaxRetries) {
            AddToLog(Format("Błąd pobrania pliku. Kod błędu: %s", ErrorMsg), updLogRecvFiles);
            if (OnGetStreamError)
                OnGetStreamError(this);
            VError = true;
            return false;
        }
        std::snprintf(line, sizeof line, "Ponowne pobieranie pliku (próba %d z %d). ", retryCnt_,
                      MaxRetries);
        AddToLog(line + Format("Poprzednia próba zakończyła się błędem: %s", ErrorMsg),
                 updLogRecvFiles);
        if (OnGetStreamRetry)
            OnGetStreamRetry(this, retryCnt_);
    }
}

bool TQMHttpUpdate::FetchQuiet(const std::string& URL, std::int64_t maxSize, std::string& body) {
    TransferRequest request = NewRequest(URL);
    request.maxBodySize = maxSize;
    request.onData = [&body](const char* data, std::size_t size, std::string&) {
        body.append(data, size);
        return true;
    };
    std::string error;
    return Transfer(request, error);
}

void TQMHttpUpdate::SetBaseURL(const std::string& URL) {
    CURLU* url = curl_url();
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    char* path = nullptr;
    if (curl_url_set(url, CURLUPART_URL, URL.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host) {
        curl_url_get(url, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(url, CURLUPART_PORT, &port, 0);
        curl_url_get(url, CURLUPART_PATH, &path, 0);
        std::string folder = path ? path : "/";
        folder.erase(folder.rfind('/') + 1);
        // The port stays: a server on a port of its own serves its files there.
        baseURL_ =
            std::string(scheme) + "://" + host + (port ? ":" + std::string(port) : "") + folder;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_free(path);
    curl_url_cleanup(url);
}

std::string TQMHttpUpdate::AbsoluteURL(const std::string& URL) const {
    return URL.find("://") == std::string::npos ? baseURL_ + URL : URL;
}

} // namespace foundation
