#include "platform/sysroot/SessionUser.h"

#include "platform/sysroot/SystemRoot.h"
#include "tests/common/AsNobody.h"
#include "tests/common/TestSandbox.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kDaemon = 1;
// Writing the kernel's "not set" ends a login: the process is in none.
constexpr uid_t kNoLogin = static_cast<uid_t>(-1);

std::string ProcText(pid_t pid, const char* name) {
    std::string text;
    std::ifstream(("/proc/" + std::to_string(pid) + "/" + name).c_str()) >> text;
    return text;
}

// A process that logs in as loginUid (as a display manager does for its
// user), then runs as uid with VIGILOR_SESSION set, until the test ends.
class ProcessInLogin {
public:
    ProcessInLogin(uid_t loginUid, uid_t uid) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            char ok = testing_support::StartLoginSession(loginUid) && ::setgid(uid) == 0 &&
                              ::setuid(uid) == 0 && ::prctl(PR_SET_DUMPABLE, 1) == 0 &&
                              ::setenv("VIGILOR_SESSION", "desk5", 1) == 0
                          ? 1
                          : 0;
            (void)!::write(ready[1], &ok, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char ok = 0;
        started_ = ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
    }
    ~ProcessInLogin() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool Started() const { return started_; }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool started_ = false;
};

struct LoginCase {
    const char* what;
    uid_t loginUid;
    uid_t uid;
    bool named; // the session has a number of its own
    uid_t sessionUser;
};

class SessionOfAProcess : public ::testing::TestWithParam<LoginCase> {};

// The session and its user come from the kernel's login records of the
// process; the name the process set for itself plays no part.
TEST_P(SessionOfAProcess, IsTheKernelsLoginNotTheNameItSets) {
    const LoginCase& c = GetParam();
    ProcessInLogin process(c.loginUid, c.uid);
    ASSERT_TRUE(process.Started());

    std::optional<platform::DesktopSession> session = platform::SessionOf(process.Pid(), c.uid);

    ASSERT_TRUE(session);
    std::string expected =
        c.named ? "s" + ProcText(process.Pid(), "sessionid") : "u" + std::to_string(c.uid);
    EXPECT_EQ(session->name, expected);
    EXPECT_EQ(session->user, c.sessionUser);
    EXPECT_FALSE(platform::SessionOf(process.Pid(), c.uid + 1)) << "not that user's process";
}

INSTANTIATE_TEST_SUITE_P(
    Logins, SessionOfAProcess,
    ::testing::Values(LoginCase{"ChildsOwnLogin", kNobody, kNobody, true, kNobody},
                      LoginCase{"ChildInAnotherUsersLogin", kDaemon, kNobody, true, kDaemon},
                      LoginCase{"OutsideAnyLogin", kNoLogin, kNobody, false, kNobody}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(SessionOfAProcess, EveryLoginIsASessionOfItsOwn) {
    ProcessInLogin first(kNobody, kNobody);
    ProcessInLogin second(kNobody, kNobody);
    ASSERT_TRUE(first.Started() && second.Started());
    EXPECT_NE(platform::SessionOf(first.Pid(), kNobody)->name,
              platform::SessionOf(second.Pid(), kNobody)->name);
}

// A child's program finds its session by itself, whatever it names; root's
// programs take the name the service gave them.
TEST(SessionName, OnlyRootsProgramsTakeTheNamedSession) {
    testing_support::TestSandbox sandbox;
    std::string own = platform::SessionName();
    ::setenv(platform::kSessionVariable, "desk5", 1);
    EXPECT_EQ(platform::SessionName(), "desk5");
    std::string childSession;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    int rc = testing_support::RunAsNobody([&] {
        std::string name = platform::SessionName();
        return ::write(pipeEnds[1], name.data(), name.size()) > 0 ? 0 : 1;
    });
    ::close(pipeEnds[1]);
    char buffer[64] = {};
    ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    ::close(pipeEnds[0]);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), own)
        << "the sandbox's own login, not the name in the environment";
}

} // namespace
