/*
 * Runs a program to its end with standard output and error on pipes, then reports both texts, its
 * exit code and its CPU time. One poll loop reads both pipes and also watches a pidfd of the
 * child. The loop therefore ends when the child ends, not when every writer of the pipes has gone.
 * The child is then reaped with wait4 for its status and resource usage.
 */
#include "tests/netlayer/support/RunProgram.h"

#include "platform/process/ChildEnvironment.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace netlayer_test {
namespace {

// While the child runs, this reads only once, since poll promised just one read that won't block;
// after exit it reads non-blocking until empty. False means end of file or an error and tells the
// caller to close the stream; EAGAIN means drained but still open.
bool Drain(int fd, std::string& sink, bool exited) {
    if (exited)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return got < 0 && errno == EAGAIN;
        sink.append(buffer, static_cast<std::size_t>(got));
        if (!exited)
            return true;
    }
}

void CloseStream(pollfd& wait) {
    ::close(wait.fd);
    wait.fd = -1;
}

} // namespace

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      int timeoutSeconds) {
    int out[2], err[2];
    // O_CLOEXEC keeps the pipe ends out of the child; the dup2 copies onto descriptors 1 and 2 do
    // not carry the flag, so only those stay open there.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = platform::BuildEnvironment(environment);
    pid_t pid = -1;
    // The pointer arrays are temporaries that live until the end of this full expression, so they
    // last through the posix_spawn call.
    int failed =
        ::posix_spawn(&pid, path.c_str(), &actions, nullptr, platform::ExecPointers(argv).data(),
                      platform::ExecPointers(envp).data());
    // The parent then closes its write ends, so each pipe reaches end of file once the child and
    // anything it started have closed theirs.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (failed)
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(failed));

    // Output is read until the program has exited: a program it started in
    // the background (the agent) may keep the pipes open for much longer.
    ProgramRun run;
    int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd waits[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {exited, POLLIN, 0}};
    std::string* sinks[2] = {&run.output, &run.errors};
    bool done = false;
    while (!done) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // At the deadline the child is killed and the loop left; wait4 below then reaps it with a
        // signal status.
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        // EINTR just retries the loop with a freshly computed remaining time.
        if (::poll(waits, 3, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        // A readable pidfd marks the exit; with both streams closed, there is nothing left to wait
        // for either.
        done = waits[2].revents != 0 || (waits[0].fd < 0 && waits[1].fd < 0);
        // On the last pass, each open stream is drained whole even without an event, so output
        // written just before exit is kept.
        for (int i = 0; i < 2; ++i)
            if (waits[i].fd >= 0 && (waits[i].revents || done) &&
                !Drain(waits[i].fd, *sinks[i], done))
                CloseStream(waits[i]);
    }
    // Streams still open and the pidfd are closed here; a failed pidfd_open left -1, which is
    // skipped.
    for (auto& wait : waits)
        if (wait.fd >= 0)
            ::close(wait.fd);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // For 1 s user and 0.5 s system time with 250000 µs in each microsecond field, this gives 1500
    // + 500 = 2000 ms.
    run.cpuMilliseconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                          (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    // A child killed by SIGKILL (9), as on timeout, reports 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

} // namespace netlayer_test
