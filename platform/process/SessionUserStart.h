#pragma once

#include "platform/process/Process.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Desktop programs (a browser, a mail program, the help viewer) started for
// the user at the desktop. A root program shows its windows on a user's
// desktop; whatever it starts there for the user runs as that user, never as
// root: the session's user (SessionUid) in that user's own environment.
namespace platform {

// The variables that place a user's program in its desktop: its display, the
// display's authority, the runtime folder, the Wayland display, the session
// bus and the user's settings folder.
inline constexpr const char* kDesktopVariables[] = {
    "DISPLAY",         "WAYLAND_DISPLAY",          "XAUTHORITY",
    "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME"};

// The file in root's own folder of a session (SessionPrivateDir) that keeps
// the desktop variables of the session's user for root's programs there.
inline constexpr const char* kUserEnvironmentFile = "UserEnvironment";

// The desktop variables of uid's session, kept for root's programs: written
// by the service from the requester's own environment (a value with a line
// break is left out). Only ever used in a process that runs as that uid.
bool WriteUserEnvironment(const std::string& folder, uid_t uid,
                          const EnvironmentAdditions& variables);

// Writes a file of root's alone (mode 0600) whole: staged beside path, then
// renamed over it; a link at either name is never followed.
bool WritePrivateFile(const std::string& path, const std::string& text);

// What WriteUserEnvironment kept in folder for uid; empty when there is
// nothing for uid, or the file is not root's alone.
EnvironmentAdditions ReadUserEnvironment(const std::string& folder, uid_t uid);

// A file the started program receives: written by the session's user into a
// folder of that user's own (mode 0700 below /tmp), so that it outlives the
// start and the caller may remove its own copy at once.
struct HandedFile {
    std::string name; // a plain file name
    std::string content;
};

// A file of this process's to hand over under its own name: a regular file
// read whole without following a link at its end; nullopt when it is none
// or larger than limit.
std::optional<HandedFile> HandedCopyOf(const std::string& path, std::size_t limit);

struct SessionUserStart {
    std::vector<HandedFile> files;
    // Given to the program on its standard input (at most 4 KiB).
    std::string standardInput;
};

// The folder the handed files of one start are written into, known before
// the start so that the program's arguments can name them.
std::string NewHandOverFolder();

// Starts program with args as the session's user and returns without
// waiting for it; the program is no child of this process (nothing to reap).
// Run as root, the program gets that user's groups and ids, the user's
// home, name and shell, a plain PATH, this process's language variables and
// the user's desktop variables (ReadUserEnvironment of SessionPrivateDir());
// handed files go to handOverFolder first. Run as another user it is
// started as StartProgram does, with this process's environment. False when
// it could not be started.
bool StartAsSessionUser(const std::string& program, const std::vector<std::string>& args,
                        const SessionUserStart& extras = {},
                        const std::string& handOverFolder = {});

} // namespace platform
