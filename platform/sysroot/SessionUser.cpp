#include "platform/sysroot/SessionUser.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// A number the service wrote, when this process may trust its environment.
bool GivenByTheService(const char* variable, long long& value) {
    if (::getuid() != 0 || ::geteuid() != 0)
        return false;
    const char* text = std::getenv(variable);
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= 0;
}

} // namespace

uid_t SessionUid() {
    long long uid = 0;
    if (GivenByTheService(kSessionUidVariable, uid) && uid <= 0xFFFFFFFELL)
        return static_cast<uid_t>(uid);
    return ::getuid();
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
