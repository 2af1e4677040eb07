#pragma once

#include "platform/process/ChildEnvironment.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// Starting programs and facts about processes.
namespace platform {

// Milliseconds of a monotonic clock, wrapping at 2^32; compare as unsigned
// differences.
std::uint32_t GetTickCount();

// Full path of this program (/proc/self/exe) and its file name alone.
std::string ProgramPath();
std::string ProgramFileName();

// What /proc/<pid>/stat tells of a process: its state letter (field 3) and
// its start time in clock ticks after boot (field 22, 0 when unreadable);
// none when the process is gone or the file cannot be read.
struct ProcessStat {
    char state = '?';
    std::uint64_t startTime = 0;
};
std::optional<ProcessStat> ReadProcessStat(pid_t pid);

// Starts a program (posix_spawn) by its path; a relative path, a bare name
// included, is taken from the current folder and never looked up in PATH. With
// args after argv[0], this process's environment plus envAdditions (which
// replace variables of the same name) minus envRemovals. With
// waitForInputIdle, returns once the program is idle for input (see
// SetInputIdleProbe) or has exited. std::nullopt when it could not be started.
std::optional<pid_t> StartProgram(const std::string& path, const std::vector<std::string>& args,
                                  const EnvironmentAdditions& envAdditions = {},
                                  bool waitForInputIdle = false,
                                  const std::vector<std::string>& envRemovals = {});

// The absolute path of a desktop or system tool (xdg-open, xdg-email,
// systemctl): the first executable file of that name in a folder of PATH that
// is itself absolute; empty when there is none. Our own programs are never
// found this way: they are started by their path in the install folder.
std::string FindTool(const std::string& name);

// Called with the pid of every program StartProgram starts, right after the
// start (the event-loop glue watches it to reap it as soon as it ends). An
// empty function removes the hook.
void SetProgramStartedHook(std::function<void(pid_t)> hook);

// Tells StartProgram when a started program is idle for input (the window
// layer: it has registered a window). Polled until it returns true or the
// program exits, at most 30 s. Without a probe StartProgram waits until the
// program exits, at most 5 s. An empty function restores that default.
void SetInputIdleProbe(std::function<bool(pid_t)> probe);

// Waits up to timeoutMs (negative: no limit) for a program that StartProgram
// started to exit; returns its exit code (128 + signal when killed), or
// std::nullopt when it is still running. Started programs that nobody waits
// for are reaped on later calls, so they leave no zombies behind.
std::optional<int> WaitForProgram(pid_t pid, int timeoutMs);

// Splits a command line at blanks (spaces, tabs); double quotes group blanks
// into one argument and are removed.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Opens a document or URL with the desktop's handler (xdg-open), or runs an
// executable file with params (split as SplitCommandLine does), as the
// session's user (StartAsSessionUser in SessionUserStart.h). Does not wait.
// False when nothing could be started.
bool ShellOpen(const std::string& target, const std::string& params = {});

// True while the process exists and has not ended (a zombie has ended).
bool IsProcessAlive(pid_t pid);

// Administrator rights: effective uid 0.
bool IsAdministrator();

} // namespace platform
