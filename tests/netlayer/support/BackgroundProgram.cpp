/*
 * Runs a helper program beside a test, with its standard input and output on pipes. The
 * constructor takes the child's pid and pipe ends from StartWithPipes. WaitForLine fills output_
 * by polling the output pipe. The destructor ends the program in three steps: it closes the
 * program's input, waits a bounded time, and only then kills and reaps it.
 */
#include "tests/netlayer/support/BackgroundProgram.h"

#include "tests/common/PipedProgram.h"

#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace netlayer_test {
namespace {

// Waits up to timeoutMs for the process to end; true when it did.
bool WaitForExit(pid_t pid, int timeoutMs) {
    // A pidfd becomes readable when the process ends, so polling it waits without reaping; if
    // pidfd_open fails, the wait is skipped and only the immediate check below remains.
    int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (exited >= 0) {
        pollfd wait{exited, POLLIN, 0};
        ::poll(&wait, 1, timeoutMs);
        ::close(exited);
    }
    // WNOHANG reaps the process only if it has already ended; a process still running gives 0 and
    // so false.
    return ::waitpid(pid, nullptr, WNOHANG) == pid;
}

} // namespace

BackgroundProgram::BackgroundProgram(
    const std::string& path, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& environment) {
    testing_support::PipedProgram program =
        testing_support::StartWithPipes(path, args, environment);
    pid_ = program.pid;
    input_ = program.input;
    outputFd_ = program.output;
}

BackgroundProgram::~BackgroundProgram() {
    ::close(input_);
    // Closing the input first gives the program end of file on its standard input; it then has
    // 5000 ms before SIGKILL, and the blocking waitpid reaps it either way.
    if (!WaitForExit(pid_, 5000)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(outputFd_);
}

bool BackgroundProgram::WaitForLine(const std::string& text, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Only complete lines count: the first occurrence of text must start before some newline,
        // so a match in a last line with no newline yet waits for more output.
        for (std::size_t end = output_.find('\n'); end != std::string::npos;
             end = output_.find('\n', end + 1))
            if (output_.find(text) < end)
                return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{outputFd_, POLLIN, 0};
        // Zero from poll means the deadline passed with nothing to read.
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        ssize_t got = ::read(outputFd_, buffer, sizeof buffer);
        // Zero means the program closed its standard output, so no line can come any more.
        if (got <= 0)
            return false;
        output_.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace netlayer_test
