#pragma once

#include "platform/ipc/WindowMessages.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace ipc_test {

// The test peer program running as a child with its stdin and stdout on
// pipes. Killed and reaped when the object goes.
class PeerProcess {
public:
    explicit PeerProcess(const std::vector<std::string>& args);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Next line of the peer's output without its newline; "" at its end or
    // when nothing comes for 30 s (a hung peer fails the test, not the run).
    std::string ReadLine();
    void WriteLine(const std::string& line);
    void Kill(int signal);
    // Exit code, or 128 + signal.
    int Wait();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int toPeer_ = -1;
    int fromPeer_ = -1;
    std::string buffer_;
};

// A peer serving a top-level window (and optionally a child window).
class ServingPeer : public PeerProcess {
public:
    ServingPeer(const std::string& className, const std::string& caption,
                const std::string& childClass = {}, const std::string& childCaption = {});

    platform::ipc::HWND window = 0;
    platform::ipc::HWND child = 0;
};

// Path of the peer program.
std::string PeerProgram();

} // namespace ipc_test
