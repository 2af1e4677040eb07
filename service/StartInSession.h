#pragma once

#include "platform/process/Process.h"

#include <string>
#include <sys/types.h>

// Starting a program with the service's rights in the desktop session of the
// process that asked for it.
namespace service {

// The variables that place a program in a desktop session: its display, the
// display's authority, the runtime folder, the session bus, the session name
// of the system's own runtime folder and the user's login name.
inline constexpr const char* kSessionVariables[] = {"DISPLAY",
                                                    "WAYLAND_DISPLAY",
                                                    "XAUTHORITY",
                                                    "XDG_RUNTIME_DIR",
                                                    "DBUS_SESSION_BUS_ADDRESS",
                                                    "VIGILOR_SESSION",
                                                    "LOGNAME",
                                                    "USER"};

struct SessionEnvironment {
    platform::EnvironmentAdditions present; // taken over from the session
    std::vector<std::string> absent;        // not set there: removed
};

// The session variables of a running process, read from /proc/<pid>/environ;
// nullopt when that process is gone or does not belong to uid.
std::optional<SessionEnvironment> ReadSessionEnvironment(pid_t pid, uid_t uid);

// Starts CommandLine (one program path, no arguments) with this process's
// environment plus Environment, in the session of the requesting process,
// and waits until it is idle for input in that session. False when the
// session cannot be read (reported in a box) or the program does not start.
bool StartInSession(const std::string& CommandLine,
                    const platform::EnvironmentAdditions& Environment, pid_t requesterPid,
                    uid_t requesterUid);

} // namespace service
