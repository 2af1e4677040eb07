#pragma once

#include "platform/ipc/WindowMessages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The session's table of windows: one entry file per window, named after its
// handle, in one of two folders: root's windows in SessionDir()/windows/
// (root's only, so nothing another user does there can redirect what root
// writes), every other user's in SessionRuntimeDir()/windows/ (sticky,
// writable by all). Entries are written by their owning process only and
// replaced atomically; a handle is looked up in root's folder first.
namespace platform::ipc::registry {

struct WindowEntry {
    HWND handle = 0;
    HWND parent = 0;
    pid_t pid = 0;
    std::uint64_t startTime = 0; // of the owning process, tells a reused pid apart
    uid_t owner = 0;             // owner of the entry file
    std::string className;
    std::string caption;
    std::string socketPath;
    std::string folder; // where the entry file was found (WindowsDirs())
};

// This process's windows folder (entries, the handle counter, its message
// socket): root's for root, else the shared one. Made when missing.
std::string WindowsDir();
// Both folders, root's first.
std::vector<std::string> WindowsDirs();

// Reserves a handle never used before in this session and creates its
// (still empty) entry file. 0 when the folder is unusable.
HWND AllocateHandle();
// Writes (replaces) the entry of a window of this process.
bool WriteEntry(const WindowEntry& entry);
void RemoveEntry(HWND handle);

// The entry when its window is alive; a dead process's entry is removed.
std::optional<WindowEntry> LiveEntry(HWND handle);
// The entry last read for a handle, without looking again: for a sender
// that keeps a connection to the window's process (a handle's process and
// socket never change). Nullopt when never read or found dead.
std::optional<WindowEntry> KnownEntry(HWND handle);
void ForgetEntry(HWND handle);
// Every live window, in handle order; dead entries are removed on the way.
std::vector<WindowEntry> LiveEntries();

} // namespace platform::ipc::registry
