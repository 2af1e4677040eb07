#include "foundation/core/ReplaceAtRestart.h"

#include "platform/sysroot/AsciiText.h"
#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/SystemRoot.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

namespace fs = std::filesystem;

namespace {

std::string ErrnoText(int code) {
    char buffer[256];
    return strerror_r(code, buffer, sizeof buffer);
}

std::string FolderOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

std::string Expanded(const std::string& path) {
    return fs::absolute(path).lexically_normal().string();
}

// The file system a path is or would be on: that of its nearest existing
// folder. Folders stand for the drives: a delayed move cannot leave its file
// system.
std::optional<dev_t> FileSystemOf(fs::path path) {
    struct stat info = {};
    while (::stat(path.c_str(), &info) != 0) {
        if (!path.has_relative_path())
            return std::nullopt;
        path = path.parent_path();
    }
    return info.st_dev;
}

bool OnOtherFileSystems(const std::string& folderA, const std::string& folderB) {
    auto a = FileSystemOf(folderA);
    auto b = FileSystemOf(folderB);
    return a && b && *a != *b;
}

// Copies source over destination; errno tells why when it returns false.
bool CopyFile(const std::string& source, const std::string& destination) {
    std::error_code error;
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
    if (error)
        errno = error.value();
    return !error;
}

// An exclusive hold on the pending list for as long as the object lives; a
// lock that fails (a signal during the wait) closes the file again.
class PendingListLock {
public:
    PendingListLock() {
        platform::MakeDirectories(FolderOf(PendingReplaceListPath()), 0755);
        fd_.Reset(::open((PendingReplaceListPath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                         0600));
        if (fd_.Get() < 0 || ::flock(fd_.Get(), LOCK_EX) != 0)
            RaiseWin32Error("RestartReplace.MoveFileEx");
    }

private:
    platform::Descriptor fd_;
};

// The list must outlive a power cut right after scheduling: it is written
// to a new file, synced, and renamed over the old one.
void WritePendingList(const std::vector<PendingReplacement>& entries) {
    const std::string list = PendingReplaceListPath();
    const std::string temp = MakeTempFileName(FolderOf(list), "tmp");
    std::string text;
    for (const auto& entry : entries)
        text += entry.source + '\t' + entry.target + '\n';
    bool written = false;
    int code = 0;
    {
        platform::Descriptor fd(::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        written = fd.Get() >= 0 && platform::WriteFully(fd.Get(), text.data(), text.size()) &&
                  ::fsync(fd.Get()) == 0;
        code = errno;
    }
    if (!written || ::rename(temp.c_str(), list.c_str()) != 0) {
        code = written ? errno : code;
        ::unlink(temp.c_str());
        errno = code;
        RaiseWin32Error("RestartReplace.MoveFileEx");
    }
}

// The delayed move of the NT family: the entry joins the pending list.
void ScheduleMove(const std::string& source, const std::string& target) {
    auto unfit = [](const std::string& path) { return path.find_first_of("\t\n") != path.npos; };
    if (unfit(source) || unfit(target)) {
        errno = EINVAL;
        RaiseWin32Error("RestartReplace.MoveFileEx");
    }
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0)
        RaiseWin32Error("RestartReplace.MoveFileEx");
    PendingListLock lock;
    auto entries = ReadPendingReplacements();
    entries.push_back({source, target});
    WritePendingList(entries);
}

// A replaced program stays a program: the new file takes the access mode of
// the one it replaces.
void KeepTargetMode(const PendingReplacement& entry) {
    struct stat target = {};
    if (::stat(entry.target.c_str(), &target) == 0)
        ::chmod(entry.source.c_str(), target.st_mode & 07777);
}

// One rename, so the target is either the old file or the new one.
bool MoveIntoPlace(const PendingReplacement& entry, std::string& error) {
    if (entry.target.empty()) {
        if (::unlink(entry.source.c_str()) == 0)
            return true;
        error = ErrnoText(errno);
        return false;
    }
    KeepTargetMode(entry);
    if (::rename(entry.source.c_str(), entry.target.c_str()) == 0)
        return true;
    if (errno != EXDEV) {
        error = ErrnoText(errno);
        return false;
    }
    try {
        std::string temp = MakeTempFileName(FolderOf(entry.target), "tmp");
        if (!CopyFile(entry.source, temp) || ::rename(temp.c_str(), entry.target.c_str()) != 0) {
            error = ErrnoText(errno);
            ::unlink(temp.c_str());
            return false;
        }
        ::unlink(entry.source.c_str());
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

} // namespace

void RaiseWin32Error(const std::string& Operation) {
    int code = errno;
    if (code == 0)
        throw Win32Error("A Win32 API function failed", 0);
    throw Win32Error("Błąd Win32. Funkcja: " + Operation + " Kod: " + std::to_string(code) + ".\n" +
                         ErrnoText(code),
                     code);
}

std::string MakeTempFileName(const std::string& Folder, const std::string& Prefix) {
    std::string pattern = (fs::path(Folder) / (Prefix + "XXXXXX")).string();
    platform::Descriptor file(::mkstemp(pattern.data()));
    if (file.Get() < 0)
        RaiseWin32Error("GetTempFileName");
    return pattern;
}

void RestartReplace(std::string Source, const std::string& Target) {
    Source = Expanded(Source);
    std::string target = Target.empty() ? std::string() : Expanded(Target);
    if (!target.empty()) {
        std::string folder = FolderOf(target);
        if (OnOtherFileSystems(FolderOf(Source), folder)) {
            ::mkdir(folder.c_str(), 0755);
            std::string temp = MakeTempFileName(folder, "tmp");
            if (!CopyFile(Source, temp))
                RaiseWin32Error("RestartReplace.CopyFile");
            ::unlink(Source.c_str());
            Source = temp;
        }
    }
    ScheduleMove(Source, target);
}

void RestartReplaceWinInit(const std::string& Source, const std::string& Target,
                           const std::string& WindowsDir) {
    const std::string winIni = (fs::path(WindowsDir) / "WININIT.INI").string();
    const bool reading = fs::exists(winIni);
    const std::string out = reading ? MakeTempFileName(WindowsDir, "tmp") : winIni;
    try {
        std::ifstream in;
        if (reading) {
            in.open(winIni, std::ios::binary);
            if (!in)
                RaiseWin32Error("RestartReplace.OpenFile");
        }
        std::ofstream output(out, std::ios::binary | std::ios::trunc);
        if (!output)
            RaiseWin32Error("RestartReplace.CreateFile");
        auto writeLine = [&](const std::string& line) { output << line << "\r\n"; };

        const std::vector<std::string> lines =
            reading ? platform::SplitLines(in) : std::vector<std::string>{};
        std::size_t next = 0;
        bool inRename = false, sawRename = false;
        for (; next < lines.size(); ++next) {
            const std::string& line = lines[next];
            if (platform::Trimmed(line).starts_with("[")) {
                if (inRename)
                    break; // the next section: kept after the new entry
                inRename = platform::Lower(line) == "[rename]";
                sawRename = sawRename || inRename;
            }
            writeLine(line);
        }
        if (!sawRename)
            writeLine("[rename]");
        writeLine((Target.empty() ? std::string("NUL") : Target) + "=" + Source);
        for (; next < lines.size(); ++next)
            writeLine(lines[next]);
        output.flush();
        if (!output)
            RaiseWin32Error("RestartReplace.WriteFile");
    } catch (...) {
        if (reading)
            ::unlink(out.c_str());
        throw;
    }
    if (!reading)
        return;
    if (::unlink(winIni.c_str()) != 0)
        RaiseWin32Error("RestartReplace.DeleteFile");
    if (::rename(out.c_str(), winIni.c_str()) != 0)
        RaiseWin32Error("RestartReplace.MoveFile");
}

std::string PendingReplaceListPath() {
    return platform::SystemPath("/var/lib/vigilor/pending-replace.lst");
}

std::vector<PendingReplacement> ReadPendingReplacements() {
    std::vector<PendingReplacement> entries;
    std::ifstream in(PendingReplaceListPath(), std::ios::binary);
    std::string line;
    // Our own list, one entry per LF: a CR may be part of a file name.
    while (std::getline(in, line)) {
        auto tab = line.find('\t');
        if (tab != std::string::npos)
            entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return entries;
}

std::vector<AppliedReplacement> ApplyPendingReplacements() {
    PendingListLock lock;
    std::vector<AppliedReplacement> applied;
    for (const auto& entry : ReadPendingReplacements()) {
        AppliedReplacement result{entry, false, {}};
        result.done = MoveIntoPlace(entry, result.error);
        applied.push_back(std::move(result));
    }
    ::unlink(PendingReplaceListPath().c_str());
    return applied;
}

} // namespace foundation
