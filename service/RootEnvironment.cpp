#include "service/RootEnvironment.h"

#include "platform/process/SessionUserStart.h"
#include "platform/sysroot/DescriptorIo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <regex>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace service {
namespace {

std::optional<std::string> Find(const platform::EnvironmentAdditions& variables,
                                const std::string& name) {
    for (const auto& [variable, value] : variables)
        if (variable == name)
            return value;
    return std::nullopt;
}

// The uid of the peer listening at a unix socket address (abstract when the
// name starts with a NUL); nullopt when none answers.
std::optional<uid_t> PeerUid(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, name.data(), name.size());
    platform::Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() +
                                         (name.front() == '\0' ? 0 : 1));
    if (fd.Get() < 0 || ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0)
        return std::nullopt;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return std::nullopt;
    return peer.uid;
}

std::string HomeOf(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !entry.pw_dir)
        return {};
    return entry.pw_dir;
}

gid_t GroupOf(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return static_cast<gid_t>(uid);
    return entry.pw_gid;
}

// File checks of this thread made with another user's rights for its scope
// (the file-system ids are the calling thread's own).
class FileRightsOf {
public:
    FileRightsOf(uid_t uid, gid_t gid) {
        ::setfsgid(gid);
        ::setfsuid(uid);
    }
    ~FileRightsOf() {
        ::setfsuid(::geteuid());
        ::setfsgid(::getegid());
    }
    FileRightsOf(const FileRightsOf&) = delete;
    FileRightsOf& operator=(const FileRightsOf&) = delete;
};

} // namespace

std::optional<uid_t> DisplayServerUid(const std::string& display) {
    static const std::regex local(R"(:([0-9]{1,5})(\.[0-9]{1,3})?)");
    std::smatch match;
    if (!std::regex_match(display, match, local))
        return std::nullopt;
    // The order of the X library: the abstract name first, then the file.
    std::string socket = "/tmp/.X11-unix/X" + match[1].str();
    if (std::optional<uid_t> abstract = PeerUid(std::string(1, '\0') + socket))
        return abstract;
    return PeerUid(socket);
}

std::optional<std::string> CheckedDisplay(const std::string& display, uid_t requesterUid) {
    std::optional<uid_t> server = DisplayServerUid(display);
    // Root's own requester (a root program of the session) has its display
    // from this service already.
    if (server && (*server == 0 || *server == requesterUid || requesterUid == 0))
        return display;
    return std::nullopt;
}

std::optional<std::string> ReadRequesterXauthority(const std::optional<std::string>& variable,
                                                   uid_t requesterUid) {
    std::string path = variable ? *variable : HomeOf(requesterUid) + "/.Xauthority";
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    platform::Descriptor fd;
    {
        FileRightsOf requester(requesterUid, GroupOf(requesterUid));
        fd.Reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    }
    struct stat st {};
    std::string content;
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != requesterUid || st.st_size > static_cast<off_t>(kXauthorityLimit) ||
        !platform::ReadToEnd(fd.Get(), content, kXauthorityLimit))
        return std::nullopt;
    return content;
}

RootEnvironment BuildRootEnvironment(const platform::EnvironmentAdditions& requesterVariables,
                                     uid_t requesterUid, const std::string& rootFolder) {
    RootEnvironment environment;
    for (const char* name : platform::kDesktopVariables)
        environment.removals.emplace_back(name);
    auto& additions = environment.additions;
    if (std::optional<std::string> display = Find(requesterVariables, "DISPLAY"))
        if (std::optional<std::string> checked = CheckedDisplay(*display, requesterUid)) {
            additions.emplace_back("DISPLAY", *checked);
            std::optional<std::string> authority =
                ReadRequesterXauthority(Find(requesterVariables, "XAUTHORITY"), requesterUid);
            std::string copy = rootFolder + kRootXauthorityFile;
            if (authority && platform::WritePrivateFile(copy, *authority))
                additions.emplace_back("XAUTHORITY", copy);
        }
    std::string runtime = rootFolder;
    if (runtime.size() > 1 && runtime.back() == '/')
        runtime.pop_back();
    additions.emplace_back("XDG_RUNTIME_DIR", runtime);
    additions.emplace_back("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus);
    return environment;
}

} // namespace service
