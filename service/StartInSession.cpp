#include "service/StartInSession.h"

#include "platform/ipc/WindowMessages.h"
#include "platform/process/SessionUserStart.h"
#include "platform/sysroot/SessionUser.h"
#include "platform/sysroot/SystemRoot.h"
#include "service/RootEnvironment.h"
#include "service/ServiceErrors.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace service {
namespace {

// More than any real environment; a larger one is not read whole.
constexpr std::size_t kEnvironmentLimit = 1 << 20;

bool IsSessionVariable(const std::string& name) {
    return std::find_if(std::begin(platform::kDesktopVariables),
                        std::end(platform::kDesktopVariables), [&](const char* known) {
                            return name == known;
                        }) != std::end(platform::kDesktopVariables);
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
// session variable of this process (root's): the requester's while it waits.
class ScopedSession {
public:
    explicit ScopedSession(const std::string& name) {
        if (const char* value = std::getenv(platform::kSessionVariable))
            saved_ = value;
        ::setenv(platform::kSessionVariable, name.c_str(), 1);
    }
    ~ScopedSession() {
        if (saved_)
            ::setenv(platform::kSessionVariable, saved_->c_str(), 1);
        else
            ::unsetenv(platform::kSessionVariable);
    }
    ScopedSession(const ScopedSession&) = delete;
    ScopedSession& operator=(const ScopedSession&) = delete;

private:
    std::optional<std::string> saved_;
};

// The NUL-separated entries of an environment block, each as name and value.
template <typename Visit> void ForEachVariable(const std::string& block, Visit visit) {
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find('\0', start);
        if (end == std::string::npos)
            end = block.size();
        std::string entry = block.substr(start, end - start);
        std::size_t equals = entry.find('=');
        if (equals != std::string::npos)
            visit(entry.substr(0, equals), entry.substr(equals + 1));
        start = end + 1;
    }
}

} // namespace

std::optional<SessionEnvironment> ReadSessionEnvironment(pid_t pid, uid_t uid) {
    struct stat st {};
    if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0 || st.st_uid != uid)
        return std::nullopt;
    std::optional<std::string> block = ReadEnvironBlock(pid);
    if (!block)
        return std::nullopt;
    SessionEnvironment session;
    ForEachVariable(*block, [&](const std::string& name, const std::string& value) {
        if (IsSessionVariable(name))
            session.present.emplace_back(name, value);
    });
    for (const char* name : platform::kDesktopVariables)
        if (std::none_of(session.present.begin(), session.present.end(),
                         [&](const auto& variable) { return variable.first == name; }))
            session.absent.push_back(name);
    return session;
}

std::optional<platform::DesktopSession> RequesterSession(pid_t pid, uid_t uid) {
    std::optional<platform::DesktopSession> session = platform::SessionOf(pid, uid);
    if (!session || uid != 0)
        return session;
    if (std::optional<std::string> block = ReadEnvironBlock(pid))
        ForEachVariable(*block, [&](const std::string& name, const std::string& value) {
            if (name == platform::kSessionVariable && !value.empty())
                session = platform::DesktopSession{value, 0};
        });
    return session;
}

platform::EnvironmentAdditions SessionIdentity(uid_t requesterUid,
                                               const platform::DesktopSession& session) {
    std::string name = platform::UserName(requesterUid);
    std::optional<pid_t> leader = platform::LeaderOf(session);
    return {{platform::kSessionVariable, session.name},
            {platform::kSessionUidVariable, std::to_string(requesterUid)},
            {platform::kSessionLeaderVariable,
             std::to_string(leader.value_or(platform::kNoSessionLeader))},
            {"LOGNAME", name},
            {"USER", name}};
}

bool StartInSession(const std::string& CommandLine,
                    const platform::EnvironmentAdditions& Environment, pid_t requesterPid,
                    uid_t requesterUid) {
    std::optional<SessionEnvironment> session = ReadSessionEnvironment(requesterPid, requesterUid);
    std::optional<platform::DesktopSession> desktop = RequesterSession(requesterPid, requesterUid);
    if (!session || !desktop) {
        ServiceFatalBox("Błąd odczytu numeru aktualnej sesji(XP)");
        return false;
    }
    // A program of one user inside another user's login (a child's program
    // in the parent's desktop) gets nothing started there for it.
    if (requesterUid != 0 && desktop->user != requesterUid) {
        ServiceLog("session " + desktop->name + " belongs to uid " + std::to_string(desktop->user) +
                   ", not to the requester's uid " + std::to_string(requesterUid));
        return false;
    }
    platform::ipc::InstallInputIdleProbe();
    ScopedSession inSession(desktop->name);
    std::string rootFolder = platform::SessionPrivateDir();
    // Kept for the desktop programs root's programs start as this user.
    if (requesterUid != 0)
        platform::WriteUserEnvironment(rootFolder, requesterUid, session->present);
    RootEnvironment root = BuildRootEnvironment(session->present, requesterUid, rootFolder);
    platform::EnvironmentAdditions additions = root.additions;
    additions.insert(additions.end(), Environment.begin(), Environment.end());
    // Last, so that nothing the requester or the service's own environment
    // holds can stand in for them.
    platform::EnvironmentAdditions identity = SessionIdentity(requesterUid, *desktop);
    additions.insert(additions.end(), identity.begin(), identity.end());
    return platform::StartProgram(CommandLine, {}, additions, true, root.removals).has_value();
}

} // namespace service
