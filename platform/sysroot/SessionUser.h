#pragma once

#include <string>
#include <sys/types.h>

// Who a desktop session belongs to, as the kernel knows it: a uid and the
// process that leads the session. A program the service starts as root is
// told them by the service, which took them from the requester's socket
// credentials; every other program takes its own. Never LOGNAME or USER.
namespace platform {

// Set by the service in the environment of a program it starts as root.
inline constexpr const char* kSessionUidVariable = "VIGILOR_SESSION_UID";
inline constexpr const char* kSessionLeaderVariable = "VIGILOR_SESSION_LEADER";

// The service's value when this process runs as root and was given one
// (only root chooses a root process's environment); else the real uid.
uid_t SessionUid();

// The process that leads the session (its pid is the session id): the
// service's value under the same rule as SessionUid, else this process's
// own session.
pid_t SessionLeader();

// The user's name in the password database; empty when the uid has none.
std::string UserName(uid_t uid);

} // namespace platform
