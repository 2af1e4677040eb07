#include "service/StartInSession.h"
#include "tests/foundation/ChildProcess.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using foundation_test::kNobody;

// A process with exactly the given environment, ended with the test.
class ProcessWithEnvironment {
public:
    explicit ProcessWithEnvironment(std::vector<std::string> environment, uid_t uid = 0) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> envp;
            for (auto& entry : environment)
                envp.push_back(entry.data());
            envp.push_back(nullptr);
            ::close(ready[0]);
            if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0))
                ::_exit(126);
            char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
            ::execve("/bin/sleep", argv, envp.data());
            ::_exit(127);
        }
        // The pipe closes at exec: the environment is in place then.
        ::close(ready[1]);
        char byte;
        (void)!::read(ready[0], &byte, 1);
        ::close(ready[0]);
    }
    ~ProcessWithEnvironment() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Who the user is and which session it is in never come from the
// requester's environment: LOGNAME, USER, VIGILOR_SESSION and the service's
// own identity variables are not taken over.
TEST(ReadSessionEnvironment, TakesTheSessionVariablesOnlyAndNamesTheMissingOnes) {
    ProcessWithEnvironment process({"DISPLAY=:5", "VIGILOR_SESSION=desk5", "XAUTHORITY=/x/auth",
                                    "LD_PRELOAD=/tmp/evil.so", "PATH=/tmp", "LOGNAME=kid",
                                    "USER=kid", "VIGILOR_SESSION_UID=0"});
    auto session = service::ReadSessionEnvironment(process.Pid(), ::getuid());
    ASSERT_TRUE(session);
    platform::EnvironmentAdditions expected{{"DISPLAY", ":5"}, {"XAUTHORITY", "/x/auth"}};
    EXPECT_EQ(session->present, expected);
    std::vector<std::string> absent{"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                                    "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME"};
    EXPECT_EQ(session->absent, absent);
}

// The session's leader is the kernel's, never the requester: here the
// session has none (no process of nobody leads one in it), so the service
// names a number no process has.
TEST(SessionIdentity, NamesTheRequesterByItsSessionUidAndTheSessionsLeader) {
    platform::EnvironmentAdditions expected{
        {"VIGILOR_SESSION", "s4000000000"},
        {"VIGILOR_SESSION_UID", "65534"},
        {"VIGILOR_SESSION_LEADER", std::to_string(platform::kNoSessionLeader)},
        {"LOGNAME", "nobody"},
        {"USER", "nobody"}};
    EXPECT_EQ(service::SessionIdentity(65534, {"s4000000000", 65534}), expected);
}

TEST(ReadSessionEnvironment, RefusesAProcessOfAnotherUserOrNoneAtAll) {
    ProcessWithEnvironment process({"DISPLAY=:5"});
    EXPECT_FALSE(service::ReadSessionEnvironment(process.Pid(), 65534));
    pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    EXPECT_FALSE(service::ReadSessionEnvironment(ended, ::getuid()));
}

} // namespace

// A program of the child names a session in vain: the kernel's is taken. Root
// (a program the service started in a session) may name one.
TEST(RequesterSession, OnlyRootNamesItsSession) {
    ProcessWithEnvironment process({"VIGILOR_SESSION=desk5"});
    std::optional<platform::DesktopSession> kernels = platform::SessionOf(process.Pid(), 0);
    ASSERT_TRUE(kernels);
    EXPECT_NE(kernels->name, "desk5");

    std::optional<platform::DesktopSession> asRoot = service::RequesterSession(process.Pid(), 0);
    ASSERT_TRUE(asRoot);
    EXPECT_EQ(asRoot->name, "desk5");

    ProcessWithEnvironment child({"VIGILOR_SESSION=desk5"}, kNobody);
    std::optional<platform::DesktopSession> asChild =
        service::RequesterSession(child.Pid(), kNobody);
    ASSERT_TRUE(asChild);
    EXPECT_EQ(asChild->name, platform::SessionOf(child.Pid(), kNobody)->name);
    EXPECT_NE(asChild->name, "desk5");
}
