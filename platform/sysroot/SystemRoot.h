#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>

// Everything system-wide (registry hives, runtime folder, shared-memory and
// lock names, the service socket, the default install folder) hangs under one
// root: "/" on a real machine, a private folder in a test. The root is taken
// from the environment on every call, so a test can move it and child
// processes inherit it.
namespace platform {

inline constexpr const char* kSystemRootVariable = "VIGILOR_ROOT";
inline constexpr const char* kSessionVariable = "VIGILOR_SESSION";

// The root without a trailing separator; empty for "/". A root named by
// the variable is used only when it and every folder above it are root's
// and writable by root only (a folder above may be sticky, as /tmp is), and
// there is no link on the way; otherwise the installed root "/" is.
std::string SystemRoot();

// Only root can have written what the status describes: root's, not
// writable by group or others.
bool WritableByRootOnly(const struct stat& status);

// An absolute system path ("/etc/vigilor") moved under the root.
std::string SystemPath(std::string_view absolutePath);

// The folder without trailing separators; "/" stays "/".
std::string WithoutTrailingSeparator(std::string folder);

// Name of the desktop session this process belongs to: the kernel's
// (OwnSession in SessionUser.h); for a process running as root,
// $VIGILOR_SESSION when set (the service names the requester's session so to
// a program it starts).
std::string SessionName();

// The session's own folder, <root>/run/vigilor/<session>/: root's (mode
// 0755), made by root; it holds root's windows and SessionRuntimeDir. Ends
// with a separator.
std::string SessionDir();

// Folder shared by every process of the session, whatever its user (the
// named mutex, shared-memory locks, the windows of users other than root):
// SessionDir() + "shared/", mode 1777, made by root. Ends with a separator.
std::string SessionRuntimeDir();

// Whether SessionRuntimeDir() is there once this program tried to make it:
// root's programs make it (the service as it starts one, the agent as it
// starts), other users' programs only find it. A session without it has
// never had an agent since the machine started.
bool SessionRuntimeDirReady();

// Root's own folder of the session, SessionDir() + "private/", mode 0700,
// made by root. Ends with a separator.
std::string SessionPrivateDir();

// Who shares a session-wide name (a named mutex, a shared-memory block and
// its locks): every program of the session, or root's programs only, whose
// names no other user can open, lock, write or resize.
enum class NameScope { Session, Root };

// Root's programs (effective uid 0) keep to root's names, every other program
// shares the session's.
NameScope OwnNameScope();

// The folder of a scope's names: SessionRuntimeDir() or SessionPrivateDir().
std::string NamesDir(NameScope scope);

// Short tag that keeps names in machine-wide namespaces (POSIX shared memory)
// apart for different roots and sessions.
std::string NamespaceTag();

// mkdir -p: the folder itself gets the given mode, missing parents 0755 (the
// umask is bypassed). Returns false when the folder does not exist
// afterwards.
bool MakeDirectories(const std::string& path, unsigned mode);

// A folder of the system's tree (below SystemRoot()) that root may write
// into. Run as root, every folder from the root down is opened without
// following links and must be root's and writable by root only (the last one
// may be sticky and writable by all when mode says so); a missing one is
// made, and one that another user made or a link is moved aside (".stale.*")
// and made again. Other users make the folders they can as
// MakeDirectories does; they cannot make them below root's. Returns false
// when the folder is not there and checked afterwards.
bool MakeSystemDirectory(const std::string& path, unsigned mode);

// Opens a file every user of the session shares, creating it with `mode`
// (whatever the umask) when missing. Flags give the access mode and extras
// (O_RDWR, O_APPEND, O_NOFOLLOW); O_CLOEXEC is always added. Returns the
// descriptor or -1 (errno set).
int OpenSharedFile(const std::string& path, int flags, unsigned mode = 0666);

} // namespace platform
