#include "platform/sysroot/SystemRoot.h"
#include "tests/common/TestSandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using testing_support::TestSandbox;

TEST(SystemRoot, PathsMoveUnderTheSandbox) {
    TestSandbox sandbox;
    EXPECT_EQ(platform::SystemPath("/etc/vigilor"), sandbox.Root() + "/etc/vigilor");
    EXPECT_EQ(platform::SystemRoot(), sandbox.Root());
}

TEST(SystemRoot, RuntimeFolderIsSharedByEveryUser) {
    TestSandbox sandbox;
    std::string dir = platform::SessionRuntimeDir();
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    EXPECT_EQ(dir.back(), '/');
}

TEST(SystemRoot, NamespaceTagDiffersPerRoot) {
    std::string first, second;
    {
        TestSandbox sandbox;
        first = platform::NamespaceTag();
    }
    {
        TestSandbox sandbox;
        second = platform::NamespaceTag();
    }
    EXPECT_NE(first, second);
}
