#pragma once

#include <string>
#include <string_view>

// Everything system-wide (registry hives, runtime folder, shared-memory and
// lock names, the service socket, the default install folder) hangs under one
// root: "/" on a real machine, a private folder in a test. The root is taken
// from the environment on every call, so a test can move it and child
// processes inherit it.
namespace platform {

inline constexpr const char* kSystemRootVariable = "VIGILOR_ROOT";
inline constexpr const char* kSessionVariable = "VIGILOR_SESSION";

// The root without a trailing separator; empty for "/".
std::string SystemRoot();

// An absolute system path ("/etc/vigilor") moved under the root.
std::string SystemPath(std::string_view absolutePath);

// Name of the desktop session this process belongs to: $VIGILOR_SESSION, else
// derived from the X or Wayland display, else "console".
std::string SessionName();

// Folder shared by every process of the session, whatever its user
// (windows, the named mutex): <root>/run/vigilor/<session>/, created with
// mode 1777 when missing. Ends with a separator.
std::string SessionRuntimeDir();

// Short tag that keeps names in machine-wide namespaces (POSIX shared memory)
// apart for different roots and sessions.
std::string NamespaceTag();

// mkdir -p with the given mode applied to every folder it creates (the umask
// is bypassed). Returns false when the folder does not exist afterwards.
bool MakeDirectories(const std::string& path, unsigned mode);

// Opens a file every user of the session shares, creating it with mode 0666
// when missing. Flags give the access mode and extras (O_RDWR, O_APPEND,
// O_NOFOLLOW); O_CLOEXEC is always added. Returns the descriptor or -1 (errno
// set).
int OpenSharedFile(const std::string& path, int flags);

} // namespace platform
