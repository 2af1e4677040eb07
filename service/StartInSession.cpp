#include "service/StartInSession.h"

#include "platform/ipc/WindowMessages.h"
#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/SessionUser.h"
#include "platform/sysroot/SystemRoot.h"
#include "service/ServiceErrors.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace service {
namespace {

// More than any real environment; a larger one is not read whole.
constexpr std::size_t kEnvironmentLimit = 1 << 20;

bool IsSessionVariable(const std::string& name) {
    return std::find(std::begin(kSessionVariables), std::end(kSessionVariables), name) !=
           std::end(kSessionVariables);
}

std::optional<std::string> ReadEnvironBlock(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string block(kEnvironmentLimit, '\0');
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    block.resize(static_cast<std::size_t>(file.gcount()));
    return block;
}

// Which session's window table the input-idle wait reads is decided by the
// session variables of this process: they are the requester's while it waits.
class ScopedSession {
public:
    explicit ScopedSession(const SessionEnvironment& session) {
        for (const char* name : {platform::kSessionVariable, "DISPLAY", "WAYLAND_DISPLAY"}) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            ::unsetenv(name);
        }
        for (const auto& [name, value] : session.present)
            if (name == platform::kSessionVariable || name == "DISPLAY" ||
                name == "WAYLAND_DISPLAY")
                ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedSession() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ScopedSession(const ScopedSession&) = delete;
    ScopedSession& operator=(const ScopedSession&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The uid a session folder was claimed for; nullopt when unclaimed.
std::optional<uid_t> ReadClaim(int fd) {
    char text[16] = {};
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return std::nullopt;
    return static_cast<uid_t>(std::strtoul(text, nullptr, 10));
}

} // namespace

bool ClaimSession(uid_t requesterUid) {
    if (requesterUid == 0)
        return true;
    std::string path = platform::SessionDir() + "user";
    platform::Descriptor claim(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (claim.Get() < 0 || ::flock(claim.Get(), LOCK_EX) != 0)
        return false;
    if (auto owner = ReadClaim(claim.Get()))
        return *owner == requesterUid;
    std::string uid = std::to_string(requesterUid);
    return platform::WriteFully(claim.Get(), uid.data(), uid.size());
}

std::optional<SessionEnvironment> ReadSessionEnvironment(pid_t pid, uid_t uid) {
    struct stat st {};
    if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0 || st.st_uid != uid)
        return std::nullopt;
    std::optional<std::string> block = ReadEnvironBlock(pid);
    if (!block)
        return std::nullopt;
    SessionEnvironment session;
    std::size_t start = 0;
    while (start < block->size()) {
        std::size_t end = block->find('\0', start);
        if (end == std::string::npos)
            end = block->size();
        std::string entry = block->substr(start, end - start);
        std::size_t equals = entry.find('=');
        if (equals != std::string::npos && IsSessionVariable(entry.substr(0, equals)))
            session.present.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        start = end + 1;
    }
    for (const char* name : kSessionVariables)
        if (std::none_of(session.present.begin(), session.present.end(),
                         [&](const auto& variable) { return variable.first == name; }))
            session.absent.push_back(name);
    return session;
}

platform::EnvironmentAdditions SessionIdentity(pid_t requesterPid, uid_t requesterUid) {
    std::string name = platform::UserName(requesterUid);
    return {{platform::kSessionUidVariable, std::to_string(requesterUid)},
            {platform::kSessionLeaderVariable, std::to_string(::getsid(requesterPid))},
            {"LOGNAME", name},
            {"USER", name}};
}

bool StartInSession(const std::string& CommandLine,
                    const platform::EnvironmentAdditions& Environment, pid_t requesterPid,
                    uid_t requesterUid) {
    std::optional<SessionEnvironment> session = ReadSessionEnvironment(requesterPid, requesterUid);
    if (!session) {
        ServiceFatalBox("Błąd odczytu numeru aktualnej sesji(XP)");
        return false;
    }
    platform::EnvironmentAdditions additions = session->present;
    additions.insert(additions.end(), Environment.begin(), Environment.end());
    // Last, so that nothing the requester or the service's own environment
    // holds can stand in for them.
    platform::EnvironmentAdditions identity = SessionIdentity(requesterPid, requesterUid);
    additions.insert(additions.end(), identity.begin(), identity.end());
    platform::ipc::InstallInputIdleProbe();
    ScopedSession inSession(*session);
    if (!ClaimSession(requesterUid)) {
        ServiceLog("session " + platform::SessionName() + " belongs to another user");
        return false;
    }
    return platform::StartProgram(CommandLine, {}, additions, true, session->absent).has_value();
}

} // namespace service
