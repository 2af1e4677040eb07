#pragma once

#include <optional>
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
// The leader the service names for a session that has none: above the
// kernel's highest process id (2^22), so no process is it.
inline constexpr pid_t kNoSessionLeader = 0x7FFFFFFF;

// The service's value when this process runs as root and was given one
// (only root chooses a root process's environment); else the real uid.
uid_t SessionUid();

// The process that leads the session (its pid is the session id): the
// service's value under the same rule as SessionUid, else this process's
// own session.
pid_t SessionLeader();

// A desktop session as the kernel keeps it. A login (pam_loginuid, which
// display managers, login and sshd run, and whose number logind takes as its
// own session id) gives the process its user (/proc/<pid>/loginuid) and a
// session number (/proc/<pid>/sessionid) that every process it starts
// inherits and none can change without CAP_AUDIT_CONTROL. A process outside
// any login (no pam_loginuid, a kernel without audit) is in its uid's
// session. Nothing a process sets (a variable, a display, a name) chooses
// either.
struct DesktopSession {
    std::string name; // "s<number>" for a login, "u<uid>" outside one
    uid_t user;       // who logged in; the uid outside a login

    bool IsLogin() const { return !name.empty() && name.front() == 's'; }
};

// The session of this process, for a process of uid (a child that changes
// its uid after fork stays in it).
DesktopSession OwnSession(uid_t uid);

// The session of a running process of uid; nullopt when that process is gone
// or does not belong to uid.
std::optional<DesktopSession> SessionOf(pid_t pid, uid_t uid);

// The process that leads a desktop session, as the kernel records it: the
// first started of the programs that the login's own root program (the
// display manager's session worker, login) started in that login as the
// session's user, each leading a process session of its own (pid equal to
// its session id). A program of the session cannot take its place: its
// parent is a program of the user, or, once orphaned, one outside the
// login; setsid() changes neither. nullopt when there is none, as for a
// session outside any login.
std::optional<pid_t> LeaderOf(const DesktopSession& session);

// The user's name in the password database; empty when the uid has none.
std::string UserName(uid_t uid);

// Whether the user belongs to the group, as the group database says: its
// primary group, or a member named in the group's entry. False for a uid or
// a group the databases do not know.
bool IsGroupMember(uid_t uid, const std::string& group);

// The group whose members administer the machine.
inline constexpr const char* kAdministratorsGroup = "sudo";

// An administrator of the machine: root, or a member of the administrators'
// group.
bool IsMachineAdministrator(uid_t uid);

} // namespace platform
