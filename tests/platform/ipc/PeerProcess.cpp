/*
 * Starts ipc_test_peer as a child process with pipes to its stdin and stdout, and talks to it line
 * by line. PeerProcess owns the pid and both pipe ends. ReadLine keeps a buffer of output not yet
 * read and returns one line at a time, waiting up to a timeout. Kill and Wait end the child, and
 * the destructor does both if the child is still running. ServingPeer starts the peer in serve
 * mode and reads its "ready" line before returning, so its window handles are set once the
 * constructor is done.
 */
#include "tests/platform/ipc/PeerProcess.h"

#include "tests/common/PipedProgram.h"
#include "tests/common/TestSandbox.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace ipc_test {
namespace {

// This bounds each wait in ReadLine, so a peer that has hung can't stall a test forever.
constexpr int kLineTimeoutMs = 30000;

} // namespace

std::string PeerProgram() {
    return testing_support::BuiltBinary("ipc_test_peer");
}

PeerProcess::PeerProcess(const std::vector<std::string>& args) {
    testing_support::PipedProgram program = testing_support::StartWithPipes(PeerProgram(), args);
    pid_ = program.pid;
    toPeer_ = program.input;
    fromPeer_ = program.output;
}

PeerProcess::~PeerProcess() {
    if (pid_ > 0) {
        Kill(SIGKILL);
        Wait();
    }
    ::close(toPeer_);
    ::close(fromPeer_);
}

// A complete line is returned from the buffer before anything more is read. Reading takes up to
// 256 bytes at a time, and any partial line stays buffered for the next call.
std::string PeerProcess::ReadLine() {
    for (;;) {
        auto newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        pollfd fd{fromPeer_, POLLIN, 0};
        // A timeout or a poll error returns an empty string. So does end of file, on the read
        // below.
        if (::poll(&fd, 1, kLineTimeoutMs) <= 0)
            return {};
        char data[256];
        ssize_t n = ::read(fromPeer_, data, sizeof data);
        if (n <= 0)
            return {};
        buffer_.append(data, static_cast<std::size_t>(n));
    }
}

void PeerProcess::WriteLine(const std::string& line) {
    std::string data = line + "\n";
    // Writes the whole line in one call, and a short write throws.
    if (::write(toPeer_, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
        throw std::runtime_error("cannot write to the peer");
}

void PeerProcess::Kill(int signal) {
    if (pid_ > 0)
        ::kill(pid_, signal);
}

int PeerProcess::Wait() {
    if (pid_ <= 0)
        return -1;
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Setting pid_ to -1 makes a later Wait return -1, and turns Kill and the destructor's cleanup
    // into no-ops.
    pid_ = -1;
    // A normal exit returns its code. Death by a signal returns 128 plus the signal number, so
    // SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child window's class and caption are passed on only when childClass is not empty.
ServingPeer::ServingPeer(const std::string& className, const std::string& caption,
                         const std::string& childClass, const std::string& childCaption)
    : PeerProcess(childClass.empty() ? std::vector<std::string>{"serve", className, caption}
                                     : std::vector<std::string>{"serve", className, caption,
                                                                childClass, childCaption}) {
    std::istringstream ready(ReadLine());
    std::string word;
    // Parses "ready <window> <child>". A timeout gives an empty line, so word stays empty and the
    // constructor throws. The base destructor then kills the peer.
    ready >> word >> window >> child;
    if (word != "ready" || window == 0)
        throw std::runtime_error("the peer did not register its window");
}

} // namespace ipc_test
