#include "platform/sysroot/SessionUser.h"

#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/UserNamespace.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// A number the service wrote, when this process may trust its environment.
bool GivenByTheService(const char* variable, long long& value) {
    if (MachineUid(::getuid()) != 0 || MachineUid(::geteuid()) != 0)
        return false;
    const char* text = ::secure_getenv(variable);
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= 0;
}

// The kernel's "not set" for both the login uid and the session number.
constexpr unsigned long kUnset = 4294967295ul;

std::optional<unsigned long> ReadProcNumber(int procDir, const char* name) {
    Descriptor file(::openat(procDir, name, O_RDONLY | O_CLOEXEC));
    char text[24] = {};
    if (file.Get() < 0 || ::read(file.Get(), text, sizeof text - 1) <= 0)
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text)
        return std::nullopt;
    return value;
}

DesktopSession SessionIn(int procDir, uid_t uid) {
    std::optional<unsigned long> session = ReadProcNumber(procDir, "sessionid");
    std::optional<unsigned long> user = ReadProcNumber(procDir, "loginuid");
    if (session && user && *session != kUnset && *user != kUnset)
        return {"s" + std::to_string(*session), static_cast<uid_t>(*user)};
    return {"u" + std::to_string(uid), uid};
}

// What /proc/<pid>/stat tells of a process's place: its session id and
// when it started (clock ticks since boot).
struct ProcessStart {
    long parent = 0;
    long sessionId = 0;
    unsigned long long startTime = 0;
};

// The fields after the command's name, which may hold spaces and
// parentheses itself: state ppid pgrp session ... starttime (the 22nd).
std::optional<ProcessStart> ReadProcessStart(int procDir) {
    Descriptor file(::openat(procDir, "stat", O_RDONLY | O_CLOEXEC));
    std::string text;
    if (file.Get() < 0 || !ReadToEnd(file.Get(), text, 1 << 16))
        return std::nullopt;
    std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::vector<std::string> fields;
    std::size_t start = close + 2;
    while (start < text.size() && fields.size() < 20) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (fields.size() < 20)
        return std::nullopt;
    ProcessStart process;
    process.parent = std::strtol(fields[1].c_str(), nullptr, 10);
    process.sessionId = std::strtol(fields[3].c_str(), nullptr, 10);
    process.startTime = std::strtoull(fields[19].c_str(), nullptr, 10);
    return process;
}

std::optional<pid_t> PidOfEntry(const char* name) {
    char* end = nullptr;
    long value = std::strtol(name, &end, 10);
    if (end == name || *end != '\0' || value <= 0)
        return std::nullopt;
    return static_cast<pid_t>(value);
}

std::optional<passwd> PasswordEntry(uid_t uid, std::vector<char>& buffer) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    buffer.assign(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found)
        return std::nullopt;
    return entry;
}

// Whether a process is root's and in the named login: the login's own
// program (a display manager's session worker, login), never a user's.
bool IsLoginsRootProcess(int proc, long pid, const std::string& sessionName) {
    Descriptor process(
        ::openat(proc, std::to_string(pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    return process.Get() >= 0 && ::fstat(process.Get(), &st) == 0 && st.st_uid == 0 &&
           SessionIn(process.Get(), 0).name == sessionName;
}

} // namespace

DesktopSession OwnSession(uid_t uid) {
    Descriptor self(::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return SessionIn(self.Get(), uid);
}

std::optional<DesktopSession> SessionOf(pid_t pid, uid_t uid) {
    if (pid <= 0)
        return std::nullopt;
    Descriptor process(
        ::open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (process.Get() < 0 || ::fstat(process.Get(), &st) != 0 || st.st_uid != uid)
        return std::nullopt;
    return SessionIn(process.Get(), uid);
}

uid_t SessionUid() {
    long long uid = 0;
    if (GivenByTheService(kSessionUidVariable, uid) && uid <= 0xFFFFFFFELL)
        return static_cast<uid_t>(uid);
    return MachineUid(::getuid());
}

pid_t SessionLeader() {
    long long leader = 0;
    if (GivenByTheService(kSessionLeaderVariable, leader) && leader > 0 && leader <= 0x7FFFFFFFLL)
        return static_cast<pid_t>(leader);
    return ::getsid(0);
}

std::optional<pid_t> LeaderOf(const DesktopSession& session) {
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
    if (!proc)
        return std::nullopt;
    std::optional<pid_t> leader;
    unsigned long long leaderStart = 0;
    while (const dirent* entry = ::readdir(proc.get())) {
        std::optional<pid_t> pid = PidOfEntry(entry->d_name);
        if (!pid)
            continue;
        Descriptor process(
            ::openat(::dirfd(proc.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (process.Get() < 0 || ::fstat(process.Get(), &st) != 0 || st.st_uid != session.user)
            continue;
        std::optional<ProcessStart> start = ReadProcessStart(process.Get());
        if (!start || start->sessionId != *pid ||
            SessionIn(process.Get(), st.st_uid).name != session.name ||
            !IsLoginsRootProcess(::dirfd(proc.get()), start->parent, session.name))
            continue;
        if (!leader || start->startTime < leaderStart ||
            (start->startTime == leaderStart && *pid < *leader)) {
            leader = *pid;
            leaderStart = start->startTime;
        }
    }
    return leader;
}

std::string UserName(uid_t uid) {
    std::vector<char> buffer;
    std::optional<passwd> entry = PasswordEntry(uid, buffer);
    return entry && entry->pw_name ? entry->pw_name : std::string();
}

bool IsGroupMember(uid_t uid, const std::string& groupName) {
    std::vector<char> userBuffer;
    std::optional<passwd> user = PasswordEntry(uid, userBuffer);
    if (!user || !user->pw_name)
        return false;
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct group entry {};
    struct group* found = nullptr;
    while (::getgrnam_r(groupName.c_str(), &entry, buffer.data(), buffer.size(), &found) ==
               ERANGE &&
           buffer.size() < (1u << 22))
        buffer.resize(buffer.size() * 2);
    if (!found)
        return false;
    if (found->gr_gid == user->pw_gid)
        return true;
    for (char** member = found->gr_mem; member && *member; ++member)
        if (std::string_view(*member) == user->pw_name)
            return true;
    return false;
}

bool IsMachineAdministrator(uid_t uid) {
    return uid == 0 || IsGroupMember(uid, kAdministratorsGroup);
}

} // namespace platform
