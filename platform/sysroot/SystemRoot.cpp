#include "platform/sysroot/SystemRoot.h"

#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/Fnv1a.h"
#include "platform/sysroot/SessionUser.h"
#include "platform/sysroot/UserNamespace.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A program run with more rights than its caller's (set-user-id, file
// capabilities) sees none of the caller's variables: the provider is loaded
// into such programs too, and the root and the paths must not be the
// caller's choice there.
std::string EnvOr(const char* name, const char* fallback) {
    const char* value = ::secure_getenv(name);
    return value && *value ? value : fallback;
}

std::string SanitizedName(std::string_view text) {
    std::string out;
    for (char c : text)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return out;
}

// A folder of root's whose entries no other user can replace.
bool IsClosedRootsFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == 0 &&
           ((st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0);
}

// Root's folder that no other user can change: the wanted mode for the
// folder asked for (given to a root's folder of an older layout), and for a
// folder above it any mode in which no other user can replace its entries.
// st gets the folder's status.
bool IsRootsFolder(int fd, unsigned mode, bool last, struct stat& st) {
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0)
        return false;
    if (!last)
        return IsClosedRootsFolder(st);
    return (st.st_mode & 07777) == (mode & 07777) || ::fchmod(fd, mode & 07777) == 0;
}

// One folder below an open, checked one: opened without following a link,
// made when missing, replaced when another user made it. st gets the status
// of the folder opened.
Descriptor OpenRootFolder(int parent, const std::string& name, unsigned mode, bool last,
                          struct stat& st) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        Descriptor fd(
            ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.Get() >= 0 && IsRootsFolder(fd.Get(), mode, last, st))
            return fd;
        bool opened = fd.Get() >= 0;
        fd.Reset(-1);
        if (opened || errno == ELOOP || errno == ENOTDIR) {
            // Not root's, or a link: moved aside, never followed or emptied.
            std::string aside =
                ".stale." + name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
            if (::renameat(parent, name.c_str(), parent, aside.c_str()) != 0)
                return Descriptor();
        } else if (errno != ENOENT) {
            return Descriptor();
        }
        if (::mkdirat(parent, name.c_str(), mode & 07777) == 0) {
            Descriptor made(
                ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (made.Get() >= 0 && ::fchmod(made.Get(), mode & 07777) == 0 &&
                IsRootsFolder(made.Get(), mode, last, st))
                return made;
        } else if (errno != EEXIST) {
            return Descriptor();
        }
    }
    return Descriptor();
}

// Root's folders this thread opened and checked one by one down from the
// system root (or from such a folder checked before), and the mode asked
// for. Only root can change such a folder or replace one above it, so while
// the same folder (device and inode) is found at the path, the walk need not
// be made again: a program that names its session's folders many times
// (each shared block, mutex and window entry) checks them once. Paths are
// kept as hashes: two paths of one hash still need the remembered folder
// itself at the path. Plain data, so the list lives without a lock and
// without a destructor (it is still used while the process exits), also
// after fork.
struct CheckedFolder {
    std::uint64_t pathHash;
    unsigned mode;
    dev_t device;
    ino_t inode;
};
constexpr std::size_t kMostRemembered = 16;
thread_local CheckedFolder checkedFolders[kMostRemembered];
thread_local std::size_t checkedCount = 0;

// The deepest folder above `path` (below the system root) checked before and
// still root's, opened; `rest` gets the part of path below it. None when no
// such folder is known: the walk then starts at the system root.
Descriptor OpenCheckedAncestor(const std::string& root, const std::string& path,
                               std::string& rest) {
    for (auto slash = path.rfind('/'); slash != std::string::npos && slash > root.size();
         slash = path.rfind('/', slash - 1)) {
        if (slash + 1 == path.size())
            continue; // a trailing slash: the folder asked for itself
        const std::string folder = path.substr(0, slash);
        const std::uint64_t hash = Fnv1a(folder);
        for (std::size_t i = 0; i < checkedCount; ++i) {
            if (checkedFolders[i].pathHash != hash)
                continue;
            Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (fd.Get() >= 0 && ::fstat(fd.Get(), &st) == 0 &&
                st.st_dev == checkedFolders[i].device && st.st_ino == checkedFolders[i].inode &&
                IsClosedRootsFolder(st)) {
                rest = path.substr(slash + 1);
                return fd;
            }
        }
    }
    return Descriptor();
}

bool CheckedBefore(const std::string& path, unsigned mode) {
    const std::uint64_t hash = Fnv1a(path);
    for (std::size_t i = 0; i < checkedCount; ++i) {
        const CheckedFolder& folder = checkedFolders[i];
        if (folder.pathHash != hash || folder.mode != mode)
            continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == folder.device &&
            st.st_ino == folder.inode)
            return true;
    }
    return false;
}

void RememberChecked(const std::string& path, unsigned mode, const struct stat& st) {
    if (checkedCount == kMostRemembered) {
        // The oldest goes.
        std::copy(checkedFolders + 1, checkedFolders + kMostRemembered, checkedFolders);
        --checkedCount;
    }
    checkedFolders[checkedCount++] = {Fnv1a(path), mode, st.st_dev, st.st_ino};
}

} // namespace

namespace {
// A folder on the way to a root: root's, and no one else can put another
// folder in its place (writable by root only, or sticky, as /tmp is).
// status gets the folder's status.
bool KeptByRoot(int fd, bool inMachineNamespace, struct stat& status) {
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) ||
        MachineUid(status.st_uid, inMachineNamespace) != 0)
        return false;
    return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (status.st_mode & S_ISVTX);
}

// The root and every folder above it are root's and, the root itself
// without exception, writable by root only; no link on the way.
bool RootOfRootsOwn(const std::string& root) {
    if (root.empty() || root.front() != '/')
        return false;
    const bool machines = InMachineUserNamespace();
    struct stat status {};
    Descriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0 || !KeptByRoot(folder.Get(), machines, status))
        return false;
    for (std::size_t begin = 1; begin < root.size();) {
        std::size_t end = std::min(root.find('/', begin), root.size());
        std::string name = root.substr(begin, end - begin);
        begin = end + 1;
        if (name.empty())
            continue;
        if (name == "." || name == "..")
            return false;
        folder = Descriptor(
            ::openat(folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.Get() < 0 || !KeptByRoot(folder.Get(), machines, status))
            return false;
    }
    return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
} // namespace

bool WritableByRootOnly(const struct stat& status) {
    // In a user namespace of its own, its maker's files show as root's.
    return MachineUid(status.st_uid) == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string SystemRoot() {
    std::string root = EnvOr(kSystemRootVariable, "");
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    // A root another user made would let that user choose the settings, the
    // lists and the programs started from it: such a root is not used. A
    // root once found root's stays so (only root can change it).
    thread_local std::string trusted;
    if (root.empty() || root == trusted)
        return root;
    if (!RootOfRootsOwn(root))
        return {};
    trusted = root;
    return root;
}

std::string SystemPath(std::string_view absolutePath) {
    std::string path = SystemRoot();
    if (absolutePath.empty() || absolutePath.front() != '/')
        path += '/';
    path += absolutePath;
    return path;
}

std::string WithoutTrailingSeparator(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The session's folders as a process of these ids names and makes them: a
// public call takes the ids once, for all of its folders.
namespace {
bool MakeSystemDirectoryAs(const MachineIds& ids, const std::string& path, unsigned mode);

// A login's session number, once the kernel set it, only a process with
// CAP_AUDIT_CONTROL can change (a process outside any login may still enter
// one): a process that is not root, and cannot become root again, reads its
// login once. Kept per thread as the folders checked above, so a child
// forked while another thread reads it finds no lock held.
thread_local char loginName[24] = {};

std::string SessionNameOf(const MachineIds& ids) {
    // Only root chooses a root process's environment.
    if (ids.uid == 0 && ids.euid == 0)
        if (const char* session = ::secure_getenv(kSessionVariable); session && *session)
            return SanitizedName(session);
    if (ids.uid == 0 || ids.euid == 0)
        return OwnSession(ids.uid).name;
    if (loginName[0] != '\0')
        return loginName;
    DesktopSession session = OwnSession(ids.uid);
    if (session.IsLogin() && session.name.size() < sizeof loginName)
        session.name.copy(loginName, session.name.size());
    return session.name;
}

std::string SessionDirOf(const MachineIds& ids) {
    std::string dir = SystemPath("/run/vigilor/" + SessionNameOf(ids));
    MakeSystemDirectoryAs(ids, dir, 0755);
    return dir + "/";
}

// The shared folder and its windows folder; false when the shared folder
// is not there afterwards.
bool MakeRuntimeDir(const MachineIds& ids, const std::string& dir) {
    bool ready = MakeSystemDirectoryAs(ids, dir, 01777);
    MakeSystemDirectoryAs(ids, dir + "/windows", 01777); // other users' windows
    return ready;
}

std::string SessionRuntimeDirOf(const MachineIds& ids) {
    std::string dir = SessionDirOf(ids) + "shared";
    MakeRuntimeDir(ids, dir);
    return dir + "/";
}

std::string SessionPrivateDirOf(const MachineIds& ids) {
    std::string dir = SessionDirOf(ids) + "private";
    MakeSystemDirectoryAs(ids, dir, 0700);
    return dir + "/";
}
} // namespace

std::string SessionName() {
    return SessionNameOf(OwnMachineIds());
}

std::string SessionDir() {
    return SessionDirOf(OwnMachineIds());
}

std::string SessionRuntimeDir() {
    return SessionRuntimeDirOf(OwnMachineIds());
}

bool SessionRuntimeDirReady() {
    const MachineIds ids = OwnMachineIds();
    return MakeRuntimeDir(ids, SessionDirOf(ids) + "shared");
}

std::string SessionPrivateDir() {
    return SessionPrivateDirOf(OwnMachineIds());
}

NameScope OwnNameScope() {
    return MachineUid(::geteuid()) == 0 ? NameScope::Root : NameScope::Session;
}

std::string NamesDir(NameScope scope) {
    const MachineIds ids = OwnMachineIds();
    return scope == NameScope::Root ? SessionPrivateDirOf(ids) : SessionRuntimeDirOf(ids);
}

std::string NamespaceTag() {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx",
                  static_cast<unsigned long long>(Fnv1a(SystemRoot() + "|" + SessionName())));
    return buffer;
}

bool MakeDirectories(const std::string& path, unsigned mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        MakeDirectories(path.substr(0, slash), 0755);
    if (::mkdir(path.c_str(), mode) == 0)
        ::chmod(path.c_str(), mode);
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeSystemDirectory(const std::string& path, unsigned mode) {
    return MakeSystemDirectoryAs(OwnMachineIds(), path, mode);
}

namespace {
bool MakeSystemDirectoryAs(const MachineIds& ids, const std::string& path, unsigned mode) {
    std::string root = SystemRoot();
    if (ids.euid != 0)
        return MakeDirectories(path, mode);
    if (path.compare(0, root.size() + 1, root + "/") != 0)
        return false;
    if (CheckedBefore(path, mode))
        return true;
    std::string rest;
    Descriptor folder = OpenCheckedAncestor(root, path, rest);
    if (folder.Get() < 0) {
        folder.Reset(::open(root.empty() ? "/" : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        rest = path.substr(root.size() + 1);
    }
    struct stat st {};
    bool walked = false;
    while (folder.Get() >= 0 && !rest.empty()) {
        auto slash = rest.find('/');
        std::string name = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        if (name.empty())
            continue;
        bool last = rest.empty();
        folder = OpenRootFolder(folder.Get(), name, last ? mode : 0755, last, st);
        walked = true;
    }
    if (folder.Get() < 0 || (!walked && ::fstat(folder.Get(), &st) != 0))
        return false;
    RememberChecked(path, mode, st);
    return true;
}
} // namespace

// Never O_CREAT on an existing file: fs.protected_regular refuses that for
// another user's file in a sticky folder.
int OpenSharedFile(const std::string& path, int flags, unsigned mode) {
    flags |= O_CLOEXEC;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), flags);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            ::fchmod(fd, mode);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace platform
