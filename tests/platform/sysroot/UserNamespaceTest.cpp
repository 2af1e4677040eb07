// A program in a user namespace of its own is its maker, not root.

#include "platform/sysroot/UserNamespace.h"

#include "platform/sysroot/SessionUser.h"
#include "platform/sysroot/SystemRoot.h"
#include "tests/common/AsNobody.h"
#include "tests/common/TestSandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes a user namespace whose uid 0 is the caller's uid; false when the
// kernel lets no user make one.
bool EnterOwnUserNamespace() {
    uid_t outside = ::getuid();
    // A process that changed its uid owns its /proc files again only so.
    ::prctl(PR_SET_DUMPABLE, 1);
    if (::unshare(CLONE_NEWUSER) != 0)
        return false;
    std::string map = "0 " + std::to_string(outside) + " 1\n";
    int fd = ::open("/proc/self/uid_map", O_WRONLY | O_CLOEXEC);
    bool written =
        fd >= 0 && ::write(fd, map.data(), map.size()) == static_cast<ssize_t>(map.size());
    if (fd >= 0)
        ::close(fd);
    return written;
}

TEST(UserNamespace, TheMachinesOwnIsTheOneThisTestRunsIn) {
    EXPECT_TRUE(platform::InMachineUserNamespace());
    EXPECT_EQ(platform::MachineUid(::getuid()), ::getuid());
}

TEST(UserNamespace, UidZeroOfANobodysNamespaceIsNobody) {
    testing_support::TestSandbox sandbox;
    const std::string nobodysSession = platform::OwnSession(65534).name;
    const std::string space = sandbox.Root() + "/space";
    ::mkdir(space.c_str(), 0777);
    ::chmod(space.c_str(), 0777);
    int result = testing_support::RunAsNobody([&] {
        const std::string ownRoot = space + "/root";
        if (::mkdir(ownRoot.c_str(), 0755) != 0 || !EnterOwnUserNamespace())
            return 77;
        if (::getuid() != 0 || platform::InMachineUserNamespace())
            return 1;
        if (platform::MachineUid(::getuid()) != 65534)
            return 2;
        if (platform::OwnNameScope() != platform::NameScope::Session)
            return 3;
        // Root's programs take the session named to them; this is none.
        ::setenv(platform::kSessionVariable, "chosen", 1);
        if (platform::SessionName() != nobodysSession)
            return 4;
        // Its own folders show as root's there; they are still nobody's.
        ::setenv(platform::kSystemRootVariable, ownRoot.c_str(), 1);
        return platform::SystemRoot().empty() ? 0 : 5;
    });
    if (result == 77)
        GTEST_SKIP() << "the kernel lets no user make a user namespace";
    EXPECT_EQ(result, 0);
}

} // namespace
