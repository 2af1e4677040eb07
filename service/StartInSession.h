#pragma once

#include "platform/process/Process.h"
#include "platform/sysroot/SessionUser.h"

#include <string>
#include <sys/types.h>

// Starting a program with the service's rights in the desktop session of the
// process that asked for it.
namespace service {

// The requester's desktop variables (platform::kDesktopVariables). Neither
// the session nor its user ever comes from here: see RequesterSession. None
// reaches a root program as it stands (see RootEnvironment.h).
struct SessionEnvironment {
    platform::EnvironmentAdditions present; // taken over from the session
    std::vector<std::string> absent;        // not set there: removed
};

// The session variables of a running process, read from /proc/<pid>/environ;
// nullopt when that process is gone or does not belong to uid.
std::optional<SessionEnvironment> ReadSessionEnvironment(pid_t pid, uid_t uid);

// The desktop session a request comes from: the kernel's session of the
// requesting process (platform::SessionOf). Only a root requester may name
// another one, with VIGILOR_SESSION in its environment (a root program the
// service started in a session is so named). nullopt when that process is
// gone or does not belong to uid.
std::optional<platform::DesktopSession> RequesterSession(pid_t pid, uid_t uid);

// The requester as the kernel reports it, for the started program: the
// session's name, the requester's uid, the session's leader from the
// kernel's records (platform::LeaderOf; never the requester, which may have
// made itself a session leader) and the uid's name from the password
// database as LOGNAME and USER.
platform::EnvironmentAdditions SessionIdentity(uid_t requesterUid,
                                               const platform::DesktopSession& session);

// Starts CommandLine (one program path, no arguments) with this process's
// environment, its desktop variables replaced by BuildRootEnvironment's, plus
// Environment and SessionIdentity, in the session of the requesting process,
// and waits until it is idle for input in that session. A requester other
// than root has its desktop variables kept for the desktop programs of its
// session (platform::WriteUserEnvironment).
// False when the session cannot be read (reported in a box), belongs to
// another user than the requester (a requester other than root, logged) or
// the program does not start.
bool StartInSession(const std::string& CommandLine,
                    const platform::EnvironmentAdditions& Environment, pid_t requesterPid,
                    uid_t requesterUid);

} // namespace service
