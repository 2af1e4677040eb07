#include "netlayer/LeftAlone.h"

#include "platform/sysroot/UserNamespace.h"

#include <cstdlib>
#include <unistd.h>

namespace netlayer {
namespace {

// Debian gives people uids from 1000 on; below are root and system accounts.
constexpr uid_t kFirstPersonUid = 1000;

// A program with more rights than its caller's (set-user-id) sees none of the
// caller's variables; it is judged by its real uid alone.
bool IsSet(const char* name) {
    const char* value = ::secure_getenv(name);
    return value && *value;
}

// The variables that name a desktop session (platform::SessionName).
bool InSession() {
    return IsSet("VIGILOR_SESSION") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

} // namespace

bool ProcessLeftAlone() {
    // In a user namespace of its own a program's uid is its maker's.
    static const bool leftAlone =
        platform::InMachineUserNamespace() && ::getuid() < kFirstPersonUid && !InSession();
    return leftAlone;
}

} // namespace netlayer
