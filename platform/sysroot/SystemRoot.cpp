#include "platform/sysroot/SystemRoot.h"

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

std::string EnvOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::string SanitizedName(std::string_view text) {
    std::string out;
    for (char c : text)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return out;
}

// FNV-1a: stable across builds and processes, unlike std::hash.
std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

std::string SystemRoot() {
    std::string root = EnvOr(kSystemRootVariable, "");
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root;
}

std::string SystemPath(std::string_view absolutePath) {
    std::string path = SystemRoot();
    if (absolutePath.empty() || absolutePath.front() != '/')
        path += '/';
    path += absolutePath;
    return path;
}

std::string SessionName() {
    if (const char* session = std::getenv(kSessionVariable); session && *session)
        return SanitizedName(session);
    if (const char* display = std::getenv("DISPLAY"); display && *display)
        return "x" + SanitizedName(display);
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland)
        return "w" + SanitizedName(wayland);
    return "console";
}

std::string SessionRuntimeDir() {
    std::string dir = SystemPath("/run/vigilor/" + SessionName());
    MakeDirectories(dir, 01777);
    return dir + "/";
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
        MakeDirectories(path.substr(0, slash), mode);
    if (::mkdir(path.c_str(), mode) == 0)
        ::chmod(path.c_str(), mode);
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Never O_CREAT on an existing file: fs.protected_regular refuses that for
// another user's file in a sticky folder.
int OpenSharedFile(const std::string& path, int flags) {
    flags |= O_CLOEXEC;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), flags);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            ::fchmod(fd, 0666);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace platform
