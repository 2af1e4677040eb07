#pragma once

#include "platform/process/Process.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The environment of a program the service starts as root in a user's
// desktop session. It is built here, not taken over: of the requester's
// variables only a display that was checked reaches root's program.
namespace service {

// The session bus address of root's programs: no transport has that name,
// so the bus library fails at once instead of connecting anywhere or
// launching a bus of its own.
inline constexpr const char* kNoSessionBus = "disabled:";
// The copy of the requester's X authority in root's folder of the session.
inline constexpr const char* kRootXauthorityFile = "Xauthority";
// More than any real X authority file.
inline constexpr std::size_t kXauthorityLimit = 64 * 1024;

// The uid of the process that serves a local X display (":N" or ":N.S")
// where an X client of root's would reach it: the abstract socket
// "/tmp/.X11-unix/X<N>" when one listens, else the socket file of that name.
// nullopt for any other form of display (a host, a path) or when nothing
// answers.
std::optional<uid_t> DisplayServerUid(const std::string& display);

// The requester's display for root's program: a local display served by
// root (a display manager's or the system's server) or by the requester's
// own uid (the server of its login); for a root requester any display that
// answers. Any other display is refused.
std::optional<std::string> CheckedDisplay(const std::string& display, uid_t requesterUid);

// The requester's X authority file (XAUTHORITY, else ~/.Xauthority) read
// with the requester's file rights, never following a link at its end: a
// regular file of the requester's of at most kXauthorityLimit bytes.
std::optional<std::string> ReadRequesterXauthority(const std::optional<std::string>& variable,
                                                   uid_t requesterUid);

struct RootEnvironment {
    platform::EnvironmentAdditions additions;
    std::vector<std::string> removals;
};

// The desktop part of root's program's environment: every session variable
// of the service's own removed, then the checked display, the X authority
// copied into rootFolder, rootFolder as the runtime folder and no session bus.
RootEnvironment BuildRootEnvironment(const platform::EnvironmentAdditions& requesterVariables,
                                     uid_t requesterUid, const std::string& rootFolder);

} // namespace service
