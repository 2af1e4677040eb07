#include "platform/sysroot/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

bool IsAbsolute(const char* path) {
    return path != nullptr && *path == '/';
}

std::string UserFolder(const char* Variable, const char* UnderHome) {
    if (const char* own = ::secure_getenv(Variable); IsAbsolute(own))
        return own;
    if (const char* home = ::secure_getenv("HOME"); IsAbsolute(home))
        return std::string(home) + UnderHome;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && IsAbsolute(entry->pw_dir))
        return std::string(entry->pw_dir) + UnderHome;
    return {};
}

} // namespace

std::string UserConfigFolder() {
    return UserFolder("XDG_CONFIG_HOME", "/.config");
}

std::string UserStateFolder() {
    return UserFolder("XDG_STATE_HOME", "/.local/state");
}

} // namespace platform
