#pragma once

#include <QByteArray>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/types.h>

namespace testing_support {

// A session bus of the test's own (dbus-daemon --session --fork), made the
// process's session bus before anything connects to it; the machine's bus is
// never touched. Ended with the object.
//
// OwnedBy(uid) is instead the bus of an ordinary user's session: run as that
// user, it admits that user alone (root is refused, as on a real desktop),
// and it is never this process's bus.
class PrivateSessionBus {
public:
    PrivateSessionBus() : PrivateSessionBus(std::string()) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_);
    }

    static std::unique_ptr<PrivateSessionBus> OwnedBy(uid_t uid) {
        std::string id = std::to_string(uid);
        return std::unique_ptr<PrivateSessionBus>(new PrivateSessionBus(
            "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups env HOME=/ "));
    }

    const QByteArray& Address() const { return address_; }
    ~PrivateSessionBus() {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The test program's one bus, started at the first call and ended at exit:
    // Qt keeps its session-bus connection for the life of the process, so the
    // suites and the repeats of one program must share one daemon.
    static PrivateSessionBus& OfProgram() {
        static PrivateSessionBus bus;
        return bus;
    }

    bool Started() const { return pid_ > 0; }

private:
    explicit PrivateSessionBus(const std::string& asUser) {
        FILE* daemon = popen((asUser + "dbus-daemon --session --fork --print-address=1 "
                                       "--print-pid=1")
                                 .c_str(),
                             "r");
        char address[512] = {};
        char pid[32] = {};
        if (daemon && fgets(address, sizeof address, daemon) && fgets(pid, sizeof pid, daemon)) {
            address_ = QByteArray(address).trimmed();
            pid_ = std::atoi(pid);
        }
        if (daemon)
            pclose(daemon);
    }

    QByteArray address_;
    pid_t pid_ = 0;
};

} // namespace testing_support
