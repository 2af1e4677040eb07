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

using testing_support::kNobody;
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

void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.what;
}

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

// A desktop login of nobody as a display manager makes one: the login's
// program (root) logs in and starts the desktop's first program, which runs
// as nobody and, when leads is set, leads a process session of its own; a
// program of that desktop started later makes itself a session leader too
// (setsid), as any child's program can. All run until the test ends.
class DesktopWithALaterLeader {
public:
    explicit DesktopWithALaterLeader(bool leads) {
        int pids[2];
        if (::pipe2(pids, O_CLOEXEC) != 0)
            return;
        login_ = ::fork();
        if (login_ == 0) {
            if (!testing_support::StartLoginSession(kNobody) || ::fork() != 0) {
                ::pause();
                ::_exit(0);
            }
            if ((leads && ::setsid() < 0) || !testing_support::BecomeNobody())
                ::_exit(1);
            ::prctl(PR_SET_DUMPABLE, 1);
            if (::fork() == 0) {
                // Told once it leads: the test looks at it right away.
                pid_t started[2] = {::getppid(), ::setsid() > 0 ? ::getpid() : -1};
                (void)!::write(pids[1], started, sizeof started);
                ::pause();
                ::_exit(0);
            }
            ::pause();
            ::_exit(0);
        }
        ::close(pids[1]);
        pid_t started[2] = {-1, -1};
        if (::read(pids[0], started, sizeof started) == sizeof started) {
            first_ = started[0];
            later_ = started[1];
        }
        ::close(pids[0]);
    }
    ~DesktopWithALaterLeader() {
        for (pid_t pid : {later_, first_, login_})
            if (pid > 0)
                ::kill(pid, SIGKILL);
        ::waitpid(login_, nullptr, 0);
    }
    pid_t First() const { return first_; }
    pid_t Later() const { return later_; }

private:
    pid_t login_ = -1;
    pid_t first_ = -1;
    pid_t later_ = -1;
};

// The leader is the login's first program that leads a process session, not
// a later one that made itself a leader, and none when the login's programs
// lead no process session.
// A child's program outside any login that then logs in (the kernel lets a
// process that has no login take one) is in its new login from then on; in
// a login it stays, whatever it names.
TEST(SessionName, FollowsAProgramThatLogsInAndKeepsItsLogin) {
    testing_support::TestSandbox sandbox;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Root ends the login, then runs as nobody, who may still read and
        // write its own login records.
        if (!testing_support::StartLoginSession(kNoLogin) || !testing_support::BecomeNobody() ||
            ::prctl(PR_SET_DUMPABLE, 1) != 0)
            ::_exit(100);
        if (platform::SessionName() != "u" + std::to_string(kNobody))
            ::_exit(1);
        if (!testing_support::StartLoginSession(kNobody))
            ::_exit(77);
        const std::string login = "s" + ProcText(::getpid(), "sessionid");
        if (platform::SessionName() != login)
            ::_exit(2);
        ::setenv(platform::kSessionVariable, "desk5", 1);
        ::_exit(platform::SessionName() == login ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "this kernel lets no process without a login take one";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not outside any login, 2: not in the new login, "
                                         "3: the login left for a name";
}

TEST(LeaderOfASession, IsTheLoginsFirstLeaderFromTheKernel) {
    for (bool leads : {true, false}) {
        DesktopWithALaterLeader desktop(leads);
        ASSERT_GT(desktop.Later(), 0);
        std::optional<platform::DesktopSession> session =
            platform::SessionOf(desktop.Later(), kNobody);
        ASSERT_TRUE(session);
        ASSERT_EQ(session->name, "s" + ProcText(desktop.First(), "sessionid"));
        ASSERT_EQ(::getsid(desktop.Later()), desktop.Later()) << "a session leader itself";

        std::optional<pid_t> leader = platform::LeaderOf(*session);

        if (leads)
            EXPECT_EQ(leader, desktop.First());
        else
            EXPECT_EQ(leader, std::nullopt) << "the later leader is not taken";
    }
}

struct MembershipCase {
    const char* what;
    uid_t uid;
    const char* group;
    bool member;
};

void PrintTo(const MembershipCase& c, std::ostream* os) {
    *os << c.what;
}

class GroupMembership : public ::testing::TestWithParam<MembershipCase> {};

// From the group database: the user's primary group counts, any other group
// only when its entry names the user; unknown users and groups are no
// members.
TEST_P(GroupMembership, ComesFromTheGroupDatabase) {
    const MembershipCase& c = GetParam();
    EXPECT_EQ(platform::IsGroupMember(c.uid, c.group), c.member);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, GroupMembership,
    ::testing::Values(MembershipCase{"PrimaryGroup", kDaemon, "daemon", true},
                      MembershipCase{"NobodysPrimaryGroup", kNobody, "nogroup", true},
                      MembershipCase{"AnotherGroup", kNobody, "daemon", false},
                      MembershipCase{"ChildIsNoAdministrator", kNobody, "sudo", false},
                      MembershipCase{"UnknownGroup", kNobody, "no-such-group-here", false},
                      MembershipCase{"UnknownUser", 4000123, "nogroup", false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(MachineAdministrator, IsRootOrAMemberOfTheAdministratorsGroup) {
    EXPECT_TRUE(platform::IsMachineAdministrator(0));
    EXPECT_FALSE(platform::IsMachineAdministrator(kNobody));
    EXPECT_EQ(platform::IsMachineAdministrator(kDaemon),
              platform::IsGroupMember(kDaemon, platform::kAdministratorsGroup));
}

} // namespace
