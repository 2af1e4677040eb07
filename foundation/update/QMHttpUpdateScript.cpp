// The reply half of the update exchange: the command script the server
// answers with, run line by line, then the unpacking of downloaded archives.
#include "foundation/core/StrUtils.h"
#include "foundation/update/QMHttpUpdate.h"
#include "foundation/update/SafeUnzip.h"
#include "foundation/update/UpdateFileNames.h"
#include "foundation/update/UpdateSignature.h"
#include "platform/codepage/Codepage.h"
#include "platform/sysroot/AsciiText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace foundation {

namespace {

// A news document is shown whole from memory.
constexpr std::int64_t kMaxNewsSize = 4 << 20;
// "msg" and "error" take at most this many characters of the line from the
// delimiter on.
constexpr std::size_t kMessageLength = 255;

struct TStandardCmdDef {
    const char* name;
    int minParams; // -1 = not checked
    int maxParams;
};

constexpr std::array<TStandardCmdDef, 7> StandardCmdDefs{{
    {"#", -1, -1},
    {"lastversion", 1, 1},
    {"sourceurl", 1, 1},
    {"msg", 1, -1},
    {"msgfile", 1, 1},
    {"file", 1, 2},
    {"error", -1, -1},
}};

// One script line split as the protocol reads it: fields between delimiters
// (two in a row delimit an empty field), parameters = fields 2 to the number
// of words (maximal runs of non-delimiters).
struct ScriptLine {
    std::string command;
    TStrings params;
    std::string message;
};

ScriptLine ParseLine(const std::string& line, char delimiter) {
    TStrings fields;
    std::size_t start = 0;
    for (std::size_t at; (at = line.find(delimiter, start)) != std::string::npos; start = at + 1)
        fields.push_back(line.substr(start, at - start));
    fields.push_back(line.substr(start));
    std::size_t words = 0;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] != delimiter && (i == 0 || line[i - 1] == delimiter))
            ++words;
    ScriptLine parsed;
    parsed.command = platform::Lower(platform::Trimmed(fields[0]));
    for (std::size_t k = 1; k < words && k < fields.size(); ++k)
        parsed.params.push_back(fields[k]);
    std::size_t first = line.find(delimiter);
    if (first != std::string::npos)
        parsed.message =
            platform::Trimmed(platform::Utf8Prefix(line.substr(first), kMessageLength));
    return parsed;
}

bool EndsWithZip(const std::string& path) {
    const std::string lower = platform::Lower(path);
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".zip") == 0;
}

// A download's file, written under its ".part" name and truncated before each
// try, so a retry never leaves bytes of a failed one.
class PartialFile {
public:
    explicit PartialFile(const std::string& path)
        : path_(path),
          fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)) {}
    ~PartialFile() { Close(); }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool Opened() const { return fd_ >= 0; }
    bool Write(const char* data, std::size_t size) {
        while (size > 0) {
            ssize_t written = ::write(fd_, data, size);
            if (written <= 0)
                return false;
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }
    void Restart() {
        [[maybe_unused]] int truncated = ::ftruncate(fd_, 0);
        ::lseek(fd_, 0, SEEK_SET);
    }
    bool Close() {
        if (fd_ < 0)
            return true;
        bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }
    void Remove() {
        Close();
        ::unlink(path_.c_str());
        ::unlink((path_ + kSignatureSuffix).c_str());
    }

private:
    std::string path_;
    int fd_;
};

} // namespace

bool TQMHttpUpdate::ExecScript() {
    if (OnExecScriptBegin)
        OnExecScriptBegin(this);
    filesToRecv_ = 0;
    if (HandleStdCmd)
        for (const std::string& line : script_) {
            const std::string command = ParseLine(line, CmdDelimiter).command;
            if (command == "file" || command == "msgfile")
                ++filesToRecv_;
        }
    for (const std::string& line : script_) {
        ScriptLine parsed = ParseLine(line, CmdDelimiter);
        bool VError = false;
        bool handled = HandleStdCmd && DoStdCmd(VError, parsed.command, line, parsed.params);
        if (!handled && OnCmd)
            OnCmd(this, VError, parsed.command, parsed.params, line);
        if (aborted_ || VError) {
            if (OnExecScriptError)
                OnExecScriptError(this);
            return false;
        }
    }
    if (UnzipFiles)
        for (const std::string& file : filesRecvList_)
            if (EndsWithZip(file) && !UnzipFile(file)) {
                ErrorMsg = Format("Błąd dekompresji pliku: %s", file);
                if (OnExecScriptError)
                    OnExecScriptError(this);
                return false;
            }
    if (OnExecScriptEnd)
        OnExecScriptEnd(this);
    return true;
}

bool TQMHttpUpdate::DoStdCmd(bool& VError, const std::string& Cmd, const std::string& ScriptLine,
                             const TStrings& Params) {
    VError = false;
    const TStandardCmdDef* def = nullptr;
    for (const TStandardCmdDef& row : StandardCmdDefs)
        if (Cmd == row.name)
            def = &row;
    if (!def)
        return false;
    const int count = static_cast<int>(Params.size());
    if ((def->minParams != -1 && count < def->minParams) ||
        (def->maxParams != -1 && count > def->maxParams)) {
        if (OnStdCmdParamsError)
            OnStdCmdParamsError(this, Cmd, Params, ScriptLine);
        return false;
    }
    const std::string p1 = Params.empty() ? "" : Params[0];
    const std::string message = ParseLine(ScriptLine, CmdDelimiter).message;
    if (Cmd == "lastversion")
        DoStdCmd_LastVersion(VError, p1);
    else if (Cmd == "sourceurl")
        DoStdCmd_SourceUrl(VError, p1);
    else if (Cmd == "msg")
        DoStdCmd_Msg(VError, message);
    else if (Cmd == "msgfile")
        DoStdCmd_MsgFile(VError, p1);
    else if (Cmd == "file")
        DoStdCmd_File(VError, Params);
    else if (Cmd == "error")
        DoStdCmd_Error(VError, Params.empty() ? "" : message);
    return true;
}

void TQMHttpUpdate::DoStdCmd_LastVersion(bool& VError, const std::string& Version) {
    LastVersion = Version;
    IsLastVersion = AppVersion() == Version;
    if (OnStdCmd_LastVersion)
        OnStdCmd_LastVersion(this, VError);
}

void TQMHttpUpdate::DoStdCmd_SourceUrl(bool& VError, const std::string& URL) {
    baseURL_ = URL;
    if (OnStdCmd_SourceUrl)
        OnStdCmd_SourceUrl(this, VError);
}

void TQMHttpUpdate::DoStdCmd_Msg(bool& VError, const std::string& Msg) {
    AddToLog(Msg, updLogStdCmdMsg);
    if (OnStdCmd_Msg)
        OnStdCmd_Msg(this, VError, Msg);
}

void TQMHttpUpdate::DoStdCmd_MsgFile(bool& VError, const std::string& URL) {
    fileNameToRecv_.clear();
    std::string document;
    Sink sink{[&document](const char* data, std::size_t size) {
                  document.append(data, size);
                  return true;
              },
              [&document] { document.clear(); }};
    if (!GetStream(VError, URL, true, sink, std::min(kMaxNewsSize, MaxFileSize)))
        return;
    std::string signature;
    if (!FetchQuiet(AbsoluteURL(URL) + kSignatureSuffix, kSignatureSize, signature) ||
        !VerifySignature(document, signature, PublicKeyHex))
        return FailCommand(VError, Format("Nieprawidłowy podpis dokumentu: %s", URL));
    if (OnStdCmd_MsgFile)
        OnStdCmd_MsgFile(this, VError, document);
}

void TQMHttpUpdate::DoStdCmd_File(bool& VError, const TStrings& Params) {
    const std::string localName = GetLocalFileName(Params, 0, 1);
    if (localName.empty())
        return FailCommand(VError, Format("Odrzucono plik spoza folderu aktualizacji: %s",
                                          Params.size() > 1 ? Params[1] : Params[0]));
    if (!manifest_ && !LoadManifest(VError))
        return;
    fileNameToRecv_ = localName;
    if (!DownloadFile(VError, Params[0], localName))
        return;
    filesRecvList_.push_back(localName);
    if (OnStdCmd_File)
        OnStdCmd_File(this, VError, localName);
}

// The update's signed list, fetched once per request from beside the script
// (a "sourceurl" mirror serves files, never the list), checked before any
// file of the update is fetched and saved for the agent.
bool TQMHttpUpdate::LoadManifest(bool& VError) {
    const std::string URL = scriptBaseURL_ + kManifestName;
    std::string text;
    std::string signature;
    if (!FetchQuiet(URL, kMaxManifestSize, text) ||
        !FetchQuiet(URL + kSignatureSuffix, kSignatureSize, signature)) {
        FailCommand(VError, Format("Brak listy plików aktualizacji: %s", URL));
        return false;
    }
    if (!VerifySignature(text, signature, PublicKeyHex)) {
        FailCommand(VError, Format("Nieprawidłowy podpis listy plików aktualizacji: %s", URL));
        return false;
    }
    std::string error;
    std::optional<UpdateManifest> manifest = ParseManifest(text, error);
    if (!manifest) {
        FailCommand(VError, Format("Nieprawidłowa lista plików aktualizacji: %s", error));
        return false;
    }
    if (manifest->serial <= InstalledSerial) {
        FailCommand(VError, "Odrzucono aktualizację nr " + std::to_string(manifest->serial) +
                                ": nie jest nowsza od zainstalowanej nr " +
                                std::to_string(InstalledSerial));
        return false;
    }
    if (manifest->TotalSize() > MaxRunSize - runBytes_) {
        FailCommand(VError, "Pliki aktualizacji (" + std::to_string(manifest->TotalSize()) +
                                " B) przekroczyłyby limit " + std::to_string(MaxRunSize) + " B");
        return false;
    }
    if (!SaveManifest(text, signature)) {
        FailCommand(VError, Format("Nie można zapisać pliku %s", filesToRecvDir_ + kManifestName));
        return false;
    }
    manifest_ = std::move(manifest);
    return true;
}

bool TQMHttpUpdate::SaveManifest(const std::string& text, const std::string& signature) {
    const std::string path = filesToRecvDir_ + kManifestName;
    PartialFile list(path);
    PartialFile listSignature(path + kSignatureSuffix);
    return list.Opened() && listSignature.Opened() && list.Write(text.data(), text.size()) &&
           listSignature.Write(signature.data(), signature.size()) && list.Close() &&
           listSignature.Close();
}

// Only a file the signed list names under its saved name is fetched, into
// localName + ".part", bounded by its listed size and hashed as it arrives;
// it takes its name only with the listed size and digest. A failed, refused
// or aborted download leaves nothing.
bool TQMHttpUpdate::DownloadFile(bool& VError, const std::string& URL,
                                 const std::string& localName) {
    const std::string name = localName.substr(filesToRecvDir_.size());
    const ManifestFile* listed = manifest_->Find(name);
    if (!listed) {
        FailCommand(VError, Format("Plik spoza listy aktualizacji: %s", name));
        return false;
    }
    const std::string partial = localName + kPartialSuffix;
    PartialFile file(partial);
    if (!file.Opened()) {
        FailCommand(VError, Format("Nie można utworzyć pliku %s", partial));
        return false;
    }
    auto digest = std::make_unique<Sha256>();
    std::int64_t size = 0;
    Sink sink{[&](const char* data, std::size_t count) {
                  digest->Add(data, count);
                  size += static_cast<std::int64_t>(count);
                  return file.Write(data, count);
              },
              [&] {
                  file.Restart();
                  digest = std::make_unique<Sha256>();
                  size = 0;
              }};
    if (!GetStream(VError, URL, true, sink, std::min(MaxFileSize, listed->size)) || !file.Close()) {
        file.Remove();
        VError = true;
        return false;
    }
    if (size != listed->size || digest->HexDigest() != listed->sha256 ||
        std::rename(partial.c_str(), localName.c_str()) != 0) {
        file.Remove();
        FailCommand(VError, Format("Plik niezgodny z listą aktualizacji: %s", URL));
        return false;
    }
    return true;
}

void TQMHttpUpdate::DoStdCmd_Error(bool& VError, const std::string& Msg) {
    VError = true;
    ErrorMsg = Msg;
    if (OnStdCmd_Error)
        OnStdCmd_Error(this, VError, Msg);
}

void TQMHttpUpdate::FailCommand(bool& VError, const std::string& logLine) {
    VError = true;
    ErrorMsg = logLine;
    AddToLog(logLine, updLogRecvFiles);
}

std::string TQMHttpUpdate::GetLocalFileName(const TStrings& Params, int URLIndex, int LocalIndex) {
    std::string name;
    if (LocalIndex >= 0 && LocalIndex < static_cast<int>(Params.size()))
        name = Params[LocalIndex];
    else if (URLIndex >= 0 && URLIndex < static_cast<int>(Params.size()))
        name = DocumentOfUrl(Params[URLIndex]);
    else
        return "";
    return IsPlainFileName(name) ? filesToRecvDir_ + name : "";
}

bool TQMHttpUpdate::UnzipFile(const std::string& FileName) {
    AddToLog(Format("Dekompresja pliku: %s", FileName), updLogUnzip);
    if (OnUnzipBegin)
        OnUnzipBegin(this, FileName);
    // The archive matched the signed list as it arrived.
    UnzipResult result = SafeUnzip(FileName, unzipDir_, UnzipPassword, PublicKeyHex,
                                   {MaxUnzipEntries, MaxRunSize - runBytes_});
    if (result.ok) {
        runBytes_ += result.bytes;
        if (OnUnzipEnd)
            OnUnzipEnd(this, FileName, result.files);
        AddToLog("Dekompresja pliku zakończona", updLogUnzip);
        return true;
    }
    AddToLog(result.error, updLogUnzip);
    if (OnUnzipError)
        OnUnzipError(this, FileName);
    AddToLog(Format("Błąd dekompresji pliku: %s", FileName), updLogUnzip);
    return false;
}

} // namespace foundation
