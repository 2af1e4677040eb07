#include "platform/ipc/WindowRegistry.h"

#include "platform/ipc/ProcessWatch.h"
#include "platform/sysroot/AsciiText.h"
#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/LineEscape.h"
#include "platform/sysroot/SystemRoot.h"
#include "platform/sysroot/UserNamespace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::ipc::registry {
namespace {

constexpr const char* kEntrySuffix = ".win";
constexpr const char* kEntryMagic = "vigilor-window 1";
constexpr std::size_t kMaxEntrySize = 64 * 1024;
constexpr std::size_t kMaxCached = 1024;

std::string EntryName(HWND handle) {
    return std::to_string(handle) + kEntrySuffix;
}

std::string EntryPath(HWND handle) {
    return WindowsDir() + EntryName(handle);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

template <typename Number> bool ParseNumber(const std::string& text, Number& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || text.front() == '-')
        return false;
    out = static_cast<Number>(value);
    return static_cast<unsigned long long>(out) == value;
}

std::string Serialize(const WindowEntry& entry) {
    return std::string(kEntryMagic) + '\n' + "handle=" + std::to_string(entry.handle) + '\n' +
           "parent=" + std::to_string(entry.parent) + '\n' + "pid=" + std::to_string(entry.pid) +
           '\n' + "start=" + std::to_string(entry.startTime) + '\n' +
           "socket=" + EscapeLine(entry.socketPath) + '\n' +
           "class=" + EscapeLine(entry.className) + '\n' + "caption=" + EscapeLine(entry.caption) +
           '\n';
}

std::optional<WindowEntry> Parse(const std::string& text) {
    const std::vector<std::string> lines = SplitLines(text);
    if (lines.empty() || lines.front() != kEntryMagic)
        return std::nullopt;
    WindowEntry entry;
    bool ok = true;
    int fields = 0;
    for (std::size_t i = 1; ok && i < lines.size(); ++i) {
        const std::string& line = lines[i];
        auto eq = line.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        ++fields;
        if (key == "handle")
            ok = ParseNumber(value, entry.handle);
        else if (key == "parent")
            ok = ParseNumber(value, entry.parent);
        else if (key == "pid")
            ok = ParseNumber(value, entry.pid);
        else if (key == "start")
            ok = ParseNumber(value, entry.startTime);
        else if (key == "socket")
            entry.socketPath = UnescapeLine(value);
        else if (key == "class")
            entry.className = UnescapeLine(value);
        else if (key == "caption")
            entry.caption = UnescapeLine(value);
        else
            --fields;
    }
    if (!ok || fields != 7 || entry.handle == 0 || entry.pid <= 0)
        return std::nullopt;
    return entry;
}

std::optional<WindowEntry> ReadEntry(const std::string& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.Get() < 0)
        return std::nullopt;
    struct stat st {};
    std::string text;
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !ReadToEnd(fd.Get(), text, kMaxEntrySize))
        return std::nullopt;
    fd.Reset(-1);
    auto entry = Parse(text);
    if (entry)
        entry->owner = st.st_uid;
    return entry;
}

bool OwnerIsAlive(const WindowEntry& entry) {
    return process_watch::IsAlive(entry.pid, entry.startTime);
}

// Entries already read, by handle, with the identity of the file they came
// from: an unchanged file is not read again. Every write replaces the file
// (new inode, new change time).
struct CachedEntry {
    WindowEntry entry;
    ino_t inode;
    timespec changed;
    off_t size;
};

std::mutex cacheMutex;
std::map<HWND, CachedEntry> entryCache;

bool SameFile(const CachedEntry& cached, const struct stat& st) {
    return cached.inode == st.st_ino && cached.size == st.st_size &&
           cached.changed.tv_sec == st.st_ctim.tv_sec &&
           cached.changed.tv_nsec == st.st_ctim.tv_nsec;
}

void DropCachedEntry(HWND handle) {
    std::lock_guard lock(cacheMutex);
    entryCache.erase(handle);
}

std::optional<WindowEntry> CurrentEntry(HWND handle) {
    std::string folder, path;
    struct stat st {};
    for (const std::string& dir : WindowsDirs()) {
        folder = dir;
        path = dir + EntryName(handle);
        if (::lstat(path.c_str(), &st) == 0)
            break;
        path.clear();
    }
    if (path.empty()) {
        DropCachedEntry(handle);
        return std::nullopt;
    }
    {
        std::lock_guard lock(cacheMutex);
        if (auto it = entryCache.find(handle); it != entryCache.end() && SameFile(it->second, st))
            return it->second.entry;
    }
    auto entry = ReadEntry(path);
    if (!entry || entry->handle != handle)
        return std::nullopt;
    entry->folder = folder;
    std::lock_guard lock(cacheMutex);
    if (entryCache.size() >= kMaxCached)
        entryCache.clear();
    entryCache[handle] = CachedEntry{*entry, st.st_ino, st.st_ctim, st.st_size};
    return entry;
}

// Only a socket this layer names itself (in the windows folder, after the
// dead process's pid) is ever removed on the strength of an entry's text.
bool IsOwnSocketName(const WindowEntry& entry) {
    std::string prefix = entry.folder + std::to_string(entry.pid) + ".";
    const std::string& path = entry.socketPath;
    return path.size() > prefix.size() + 5 && path.compare(0, prefix.size(), prefix) == 0 &&
           path.ends_with(".sock") && path.find('/', prefix.size()) == std::string::npos;
}

void RemoveDeadEntry(const WindowEntry& entry) {
    ::unlink((entry.folder + EntryName(entry.handle)).c_str());
    if (IsOwnSocketName(entry))
        ::unlink(entry.socketPath.c_str());
}

bool IsEntryName(const char* name, HWND& handle) {
    std::string text(name);
    if (!text.ends_with(kEntrySuffix))
        return false;
    text.resize(text.size() - 4);
    return ParseNumber(text, handle) && handle != 0 && std::to_string(handle) == text;
}

} // namespace

// Asked for on every message: the folders are made once per root and
// session, not looked at each time.
// Never destroyed, so that exit handlers can still unregister windows.
std::vector<std::string> WindowsDirs() {
    struct Made {
        std::mutex mutex;
        std::string key;
        std::vector<std::string> dirs;
    };
    static Made& made = *new Made;
    std::string key = SystemRoot() + "\n" + SessionName();
    std::lock_guard lock(made.mutex);
    if (key != made.key) {
        std::string roots = SessionDir() + "windows";
        std::string shared = SessionRuntimeDir() + "windows";
        bool sharedReady = MakeSystemDirectory(shared, 01777);
        bool ready =
            sharedReady && (MachineUid(::geteuid()) != 0 || MakeSystemDirectory(roots, 0755));
        std::vector<std::string> dirs{roots + "/", shared + "/"};
        if (!ready)
            return dirs; // not remembered: the next call tries again
        made.key = key;
        made.dirs = dirs;
    }
    return made.dirs;
}

std::string WindowsDir() {
    return WindowsDirs()[MachineUid(::geteuid()) == 0 ? 0 : 1];
}

// Root's counter is root's alone; the shared one is everyone's.
int OpenHandleCounter() {
    std::string path = WindowsDir() + "handles";
    if (MachineUid(::geteuid()) != 0)
        return OpenSharedFile(path, O_RDWR | O_NOFOLLOW);
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// Free in both folders: a handle names one window whichever folder holds it.
bool IsUnused(HWND handle) {
    for (const std::string& dir : WindowsDirs())
        if (dir != WindowsDir() && Exists(dir + EntryName(handle)))
            return false;
    return true;
}

HWND AllocateHandle() {
    // Closing the counter drops the lock, on every way out.
    Descriptor counter(OpenHandleCounter());
    if (counter.Get() < 0)
        return 0;
    while (::flock(counter.Get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    char text[32] = {};
    ssize_t n = ::pread(counter.Get(), text, sizeof text - 1, 0);
    HWND last = 0;
    if (n > 0)
        ParseNumber(std::string(text, static_cast<std::size_t>(n)), last);
    // The counter file is everyone's; should it reach the top (or be set
    // there), counting goes on at 1, past the handles still in use.
    HWND handle = 0;
    HWND candidate = last;
    for (std::uint64_t tried = 0; tried < 0xFFFFFFFFull && handle == 0; ++tried) {
        candidate = candidate == 0xFFFFFFFFu ? 1 : candidate + 1;
        if (!IsUnused(candidate))
            continue;
        Descriptor claim(::open(EntryPath(candidate).c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (claim.Get() >= 0) {
            handle = candidate;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (handle != 0) {
        std::string value = std::to_string(handle);
        if (::ftruncate(counter.Get(), 0) != 0 ||
            ::pwrite(counter.Get(), value.data(), value.size(), 0) < 0)
            handle = 0;
    }
    return handle;
}

bool WriteEntry(const WindowEntry& entry) {
    static std::atomic<unsigned> serial{0};
    std::string temp = WindowsDir() + "." + std::to_string(entry.handle) + "." +
                       std::to_string(::getpid()) + "." + std::to_string(serial++) + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    std::string text = Serialize(entry);
    bool ok = ::fchmod(fd, 0644) == 0 && WriteFully(fd, text.data(), text.size());
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), EntryPath(entry.handle).c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

void RemoveEntry(HWND handle) {
    ::unlink(EntryPath(handle).c_str());
}

std::optional<WindowEntry> LiveEntry(HWND handle) {
    if (handle == 0)
        return std::nullopt;
    auto entry = CurrentEntry(handle);
    if (!entry)
        return std::nullopt;
    if (!OwnerIsAlive(*entry)) {
        RemoveDeadEntry(*entry);
        DropCachedEntry(handle);
        return std::nullopt;
    }
    return entry;
}

std::optional<WindowEntry> KnownEntry(HWND handle) {
    std::lock_guard lock(cacheMutex);
    auto it = entryCache.find(handle);
    if (it == entryCache.end())
        return std::nullopt;
    return it->second.entry;
}

void ForgetEntry(HWND handle) {
    DropCachedEntry(handle);
}

std::vector<WindowEntry> LiveEntries() {
    std::vector<HWND> handles;
    for (const std::string& folder : WindowsDirs()) {
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (dirent* item = ::readdir(dir)) {
                HWND handle = 0;
                if (IsEntryName(item->d_name, handle))
                    handles.push_back(handle);
            }
            ::closedir(dir);
        }
    }
    std::sort(handles.begin(), handles.end());
    handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
    std::vector<WindowEntry> entries;
    for (HWND handle : handles)
        if (auto entry = LiveEntry(handle))
            entries.push_back(std::move(*entry));
    return entries;
}

} // namespace platform::ipc::registry
