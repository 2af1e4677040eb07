#include "platform/sysroot/SessionUser.h"

#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/UserNamespace.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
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

std::string UserName(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    return found && found->pw_name ? found->pw_name : std::string();
}

} // namespace platform
