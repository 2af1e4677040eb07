/*
 * Helpers that tests use to run a program in a child process and to share files with it. RunChild
 * forks, sets the child's environment and user, execs the program, and returns its exit code along
 * with everything it wrote to standard output. CreateSharedFile prepares capture files that a
 * lower-privileged child can write. WaitForText blocks until a file shows some text or a deadline
 * passes.
 */
#include "tests/foundation/ChildProcess.h"

#include "platform/process/ChildEnvironment.h"
#include "tests/common/FileText.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace foundation_test {

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, uid_t uid,
                     const std::vector<std::pair<std::string, std::string>>& env) {
    int pipeFds[2];
    // Both ends close on exec. dup2 gives the child a stdout copy without that flag, so only the
    // write end, as stdout, survives into the program.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv = platform::ExecPointers(argvText);

    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        // The group is set first because once setuid drops root, setgid would no longer be
        // allowed; the gid takes the same number as the uid. Exit code 126 reports a failed switch
        // and 127 a failed exec.
        if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent closed its write end above, so the read sees end of file once the child and
    // anything sharing its stdout have exited. Output is drained before waitpid, so a child that
    // fills the pipe cannot block forever.
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            output.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // For example, a child killed by SIGKILL (9) reports 137.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {code, output};
}

void CreateSharedFile(const std::string& path) {
    // Creating or truncating leaves an empty file. The chmod then overrides the umask so another
    // user's child can write it.
    std::ofstream(path).close();
    ::chmod(path.c_str(), 0666);
}

// Watches the file's folder so a change wakes the wait at once.
bool WaitForText(const std::string& path, const std::string& text, int timeoutMs) {
    // Watching the folder instead of the file also catches a file created after the wait began.
    int watch = ::inotify_init1(IN_CLOEXEC);
    std::string folder = path.substr(0, path.rfind('/'));
    ::inotify_add_watch(watch, folder.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool found = false;
    while (!(found = testing_support::ReadFile(path).find(text) != std::string::npos)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            break;
        pollfd wait{watch, POLLIN, 0};
        // Waits at most 100 ms per round, so the text is read again even when no event arrives.
        // Any events are read and discarded only to empty the queue.
        if (::poll(&wait, 1, static_cast<int>(std::min<long>(left, 100))) > 0) {
            char events[4096];
            [[maybe_unused]] ssize_t drained = ::read(watch, events, sizeof events);
        }
    }
    ::close(watch);
    return found;
}

} // namespace foundation_test
