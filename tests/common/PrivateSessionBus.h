#pragma once

#include <QByteArray>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/types.h>

namespace testing_support {

// A session bus of the test's own (dbus-daemon --session --fork), made the
// process's session bus before anything connects to it; the machine's bus is
// never touched. Ended with the object.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        char address[512] = {};
        char pid[32] = {};
        if (daemon && fgets(address, sizeof address, daemon) && fgets(pid, sizeof pid, daemon)) {
            address_ = QByteArray(address).trimmed();
            pid_ = std::atoi(pid);
        }
        if (daemon)
            pclose(daemon);
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_);
    }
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
    QByteArray address_;
    pid_t pid_ = 0;
};

} // namespace testing_support
