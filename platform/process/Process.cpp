#include "platform/process/Process.h"

#include "platform/process/ChildEnvironment.h"
#include "platform/process/SessionUserStart.h"
#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/UserNamespace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kProbeLimitMs = 30000;
constexpr int kExitLimitMs = 5000;
constexpr int kProbeIntervalMs = 20;

std::mutex probeMutex;
std::function<bool(pid_t)> inputIdleProbe;
std::function<void(pid_t)> programStartedHook; // guarded by probeMutex

// Programs this process started: pid -> exit code once reaped. Only these
// pids are ever waited for, so other child handling in the host program is
// left alone.
std::mutex childrenMutex;
std::map<pid_t, std::optional<int>> children;

int ExitCodeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Caller holds childrenMutex.
void ReapLocked(pid_t pid, std::optional<int>& code) {
    if (code)
        return;
    int status = 0;
    pid_t rc = ::waitpid(pid, &status, WNOHANG);
    if (rc == pid)
        code = ExitCodeOf(status);
    else if (rc < 0 && errno == ECHILD) // someone else reaped it
        code = -1;
}

void ReapFinishedChildren() {
    std::lock_guard lock(childrenMutex);
    for (auto& [pid, code] : children)
        ReapLocked(pid, code);
}

// Exit code of one of our children when it has ended; nullopt while it runs
// or when it is not ours.
std::optional<int> ReapedExitCode(pid_t pid, bool forget) {
    std::lock_guard lock(childrenMutex);
    auto it = children.find(pid);
    if (it == children.end())
        return std::nullopt;
    ReapLocked(pid, it->second);
    std::optional<int> code = it->second;
    if (code && forget)
        children.erase(it);
    return code;
}

bool IsOurChild(pid_t pid) {
    std::lock_guard lock(childrenMutex);
    return children.count(pid) != 0;
}

bool IsZombieOrGone(pid_t pid) {
    auto stat = ReadProcessStat(pid);
    return !stat || stat->state == 'Z';
}

class PidFd {
public:
    explicit PidFd(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

    // Blocks up to timeoutMs for the process to end (a short sleep when the
    // kernel has no process descriptors).
    void Wait(int timeoutMs) const {
        if (fd_.Get() < 0) {
            ::usleep(static_cast<useconds_t>(std::min(timeoutMs, 10)) * 1000);
            return;
        }
        pollfd pfd{fd_.Get(), POLLIN, 0};
        ::poll(&pfd, 1, timeoutMs);
    }

private:
    Descriptor fd_;
};

bool HasEnded(pid_t pid) {
    if (IsOurChild(pid))
        return ReapedExitCode(pid, false).has_value();
    return !IsProcessAlive(pid);
}

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Waits until the program ends or the time is up; true when it ended.
bool WaitForEnd(pid_t pid, int timeoutMs) {
    PidFd pidFd(pid);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!HasEnded(pid)) {
        int left = RemainingMs(deadline);
        if (timeoutMs >= 0 && left == 0)
            return false;
        pidFd.Wait(timeoutMs < 0 ? -1 : left);
    }
    return true;
}

void WaitForInputIdle(pid_t pid) {
    std::function<bool(pid_t)> probe;
    {
        std::lock_guard lock(probeMutex);
        probe = inputIdleProbe;
    }
    if (!probe) {
        WaitForEnd(pid, kExitLimitMs);
        return;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeLimitMs);
    while (!probe(pid)) {
        int left = RemainingMs(deadline);
        if (left == 0 || WaitForEnd(pid, std::min(left, kProbeIntervalMs)))
            return;
    }
}

// The started program gets a clean signal state whatever this process
// blocked or ignored.
class SpawnAttributes {
public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attr_);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attr_, &none);
        ::posix_spawnattr_setsigdefault(&attr_, &all);
        ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* Get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

// Only stdin, stdout and stderr pass to a started program: a descriptor this
// process forgot to mark close-on-exec (a lock, a socket) must not live on in
// it.
class SpawnFileActions {
public:
    SpawnFileActions() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    const posix_spawn_file_actions_t* Get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// A relative path as the path from the current folder.
std::string Absolute(const std::string& path) {
    if (path.starts_with('/'))
        return path;
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder) == nullptr)
        return {};
    return std::string(folder) + "/" + path;
}

} // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, any = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any)
                args.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        args.push_back(current);
    return args;
}

std::uint32_t GetTickCount() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
              static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

std::string ProgramPath() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string ProgramFileName() {
    std::string path = ProgramPath();
    return path.substr(path.find_last_of('/') + 1);
}

// The command name (field 2) may hold blanks and parentheses: the fields are
// read after its last ')'.
std::optional<ProcessStat> ReadProcessStat(pid_t pid) {
    constexpr std::size_t kStatLimit = 4096;
    Descriptor fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (fd.Get() < 0 || !ReadToEnd(fd.Get(), text, kStatLimit))
        return std::nullopt;
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return std::nullopt;
    ProcessStat stat;
    stat.state = text[close + 2];
    std::size_t at = close + 2;
    for (int field = 3; field < 22 && at != std::string::npos; ++field)
        at = text.find(' ', at + 1);
    if (at != std::string::npos)
        stat.startTime = std::strtoull(text.c_str() + at + 1, nullptr, 10);
    return stat;
}

std::optional<pid_t> StartProgram(const std::string& path, const std::vector<std::string>& args,
                                  const EnvironmentAdditions& envAdditions, bool waitForInputIdle,
                                  const std::vector<std::string>& envRemovals) {
    ReapFinishedChildren();
    std::string program = Absolute(path);
    if (program.empty())
        return std::nullopt;
    std::vector<std::string> argStrings{path};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = BuildEnvironment(envAdditions, envRemovals);
    std::vector<char*> argv = ExecPointers(argStrings);
    std::vector<char*> envp = ExecPointers(envStrings);
    SpawnAttributes attributes;
    SpawnFileActions fileActions;
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), fileActions.Get(), attributes.Get(), argv.data(),
                           envp.data());
    if (rc != 0)
        return std::nullopt;
    {
        std::lock_guard lock(childrenMutex);
        children[pid] = std::nullopt;
    }
    std::function<void(pid_t)> started;
    {
        std::lock_guard lock(probeMutex);
        started = programStartedHook;
    }
    if (started)
        started(pid);
    if (waitForInputIdle)
        WaitForInputIdle(pid);
    return pid;
}

void SetProgramStartedHook(std::function<void(pid_t)> hook) {
    std::lock_guard lock(probeMutex);
    programStartedHook = std::move(hook);
}

void SetInputIdleProbe(std::function<bool(pid_t)> probe) {
    std::lock_guard lock(probeMutex);
    inputIdleProbe = std::move(probe);
}

std::optional<int> WaitForProgram(pid_t pid, int timeoutMs) {
    if (!WaitForEnd(pid, timeoutMs))
        return std::nullopt;
    return ReapedExitCode(pid, true).value_or(-1);
}

std::string FindTool(const std::string& name) {
    // Not the caller's search path in a program with more rights than the
    // caller's (see SystemRoot).
    const char* searchPath = ::secure_getenv("PATH");
    std::string folders = searchPath ? searchPath : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = std::min(folders.find(':', start), folders.size());
        std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.starts_with('/') && IsExecutableFile(folder + "/" + name))
            return folder + "/" + name;
    }
    return {};
}

bool ShellOpen(const std::string& target, const std::string& params) {
    if (IsExecutableFile(target))
        return StartAsSessionUser(Absolute(target), SplitCommandLine(params));
    std::string opener = FindTool("xdg-open");
    return !opener.empty() && StartAsSessionUser(opener, {target});
}

bool IsProcessAlive(pid_t pid) {
    if (pid <= 0)
        return false;
    if (IsOurChild(pid))
        return !ReapedExitCode(pid, false).has_value();
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    return !IsZombieOrGone(pid);
}

bool IsAdministrator() {
    return MachineUid(::geteuid()) == 0;
}

} // namespace platform
