#include "platform/shm/SharedMemory.h"

#include "platform/sysroot/SystemRoot.h"
#include "tests/common/AsNobody.h"
#include "tests/common/TestSandbox.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

using platform::SharedMemory;
using testing::HasSubstr;

namespace {

constexpr std::size_t kSize = 960;
constexpr const char* kName = "VigilorIEShared";

// A child process driven step by step over two pipes, so the test decides
// when it opens, writes and ends without any sleep.
class Child {
public:
    explicit Child(std::function<int(Child&)> body, bool asNobody = false) {
        int toChild[2], toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            in_ = toChild[0];
            out_ = toParent[1];
            if (asNobody && (!testing_support::BecomeNobody()))
                ::_exit(100);
            int rc = 101;
            try {
                rc = body(*this);
            } catch (...) {
            }
            ::_exit(rc);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        out_ = toChild[1];
        in_ = toParent[0];
    }
    ~Child() {
        if (pid_ > 0 && !waited_)
            Kill();
        ::close(in_);
        ::close(out_);
    }

    void Signal() { [[maybe_unused]] auto n = ::write(out_, "x", 1); }
    bool WaitSignal() {
        char c;
        return ::read(in_, &c, 1) == 1;
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void Kill() {
        ::kill(pid_, SIGKILL);
        Wait();
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool waited_ = false;
};

bool AllZero(const void* data, std::size_t size) {
    auto bytes = static_cast<const unsigned char*>(data);
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

bool ObjectExists(const std::string& name) {
    int fd = ::shm_open(SharedMemory::PosixName(name).c_str(), O_RDONLY, 0);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

class SharedMemoryTest : public testing::Test {
protected:
    void TearDown() override { ::shm_unlink(SharedMemory::PosixName(kName).c_str()); }
    testing_support::TestSandbox sandbox_;
};

TEST_F(SharedMemoryTest, FirstOpenerCreatesAZeroFilledBlock) {
    SharedMemory block;
    EXPECT_TRUE(block.Open(kName, kSize));
    ASSERT_TRUE(block.IsOpen());
    EXPECT_EQ(block.Size(), kSize);
    EXPECT_TRUE(AllZero(block.Data(), kSize));
    struct stat st {};
    std::string path = "/dev/shm" + SharedMemory::PosixName(kName);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(SharedMemoryTest, TwoProcessesShareTheBlock) {
    SharedMemory block;
    ASSERT_TRUE(block.Open(kName, kSize));
    std::memcpy(block.Data(), "from parent", 12);
    Child child([](Child& self) {
        SharedMemory view;
        if (view.Open(kName, kSize))
            return 1; // must not be new
        if (std::memcmp(view.Data(), "from parent", 12) != 0)
            return 2;
        std::memcpy(static_cast<char*>(view.Data()) + 100, "from child", 11);
        self.Signal();
        self.WaitSignal();
        return 0;
    });
    ASSERT_TRUE(child.WaitSignal());
    EXPECT_STREQ(static_cast<char*>(block.Data()) + 100, "from child");
    child.Signal();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_STREQ(static_cast<char*>(block.Data()), "from parent"); // still ours
}

TEST_F(SharedMemoryTest, BlockDisappearsWithTheLastView) {
    {
        SharedMemory first, second;
        ASSERT_TRUE(first.Open(kName, kSize));
        EXPECT_FALSE(second.Open(kName, kSize));
        std::memset(first.Data(), 0x5A, kSize);
        first.Close();
        EXPECT_TRUE(ObjectExists(kName));
        EXPECT_EQ(static_cast<unsigned char*>(second.Data())[0], 0x5A);
    }
    EXPECT_FALSE(ObjectExists(kName));
    SharedMemory again;
    EXPECT_TRUE(again.Open(kName, kSize));
    EXPECT_TRUE(AllZero(again.Data(), kSize));
}

// The filter's second view: the same bytes, and a holder of its own, in the
// session's scope and in root's.
TEST_F(SharedMemoryTest, SecondViewSharesTheBlockAndHoldsItAlone) {
    for (platform::NameScope scope : {platform::NameScope::Session, platform::NameScope::Root}) {
        SCOPED_TRACE(scope == platform::NameScope::Root ? "root's scope" : "session's scope");
        SharedMemory first, second;
        ASSERT_TRUE(first.Open(kName, kSize, SharedMemory::View::Mapped, scope));
        std::memcpy(first.Data(), "first", 6);
        second.OpenViewOf(first);
        ASSERT_TRUE(second.IsOpen());
        EXPECT_NE(second.Data(), first.Data());
        EXPECT_EQ(second.Size(), kSize);
        EXPECT_STREQ(static_cast<char*>(second.Data()), "first");
        std::memcpy(static_cast<char*>(second.Data()) + 100, "second", 7);
        EXPECT_STREQ(static_cast<char*>(first.Data()) + 100, "second");
        first.Close();
        EXPECT_FALSE(first.Open(kName, kSize, SharedMemory::View::Mapped, scope));
        EXPECT_STREQ(static_cast<char*>(first.Data()) + 100, "second");
        first.Close();
        second.Close();
        EXPECT_TRUE(first.Open(kName, kSize, SharedMemory::View::Mapped, scope));
        EXPECT_TRUE(AllZero(first.Data(), kSize));
    }
}

TEST_F(SharedMemoryTest, SecondViewNeedsAMappedView) {
    SharedMemory closed, unmapped, view;
    EXPECT_THROW(view.OpenViewOf(closed), std::system_error);
    ASSERT_TRUE(unmapped.Open(kName, kSize, SharedMemory::View::Unmapped));
    EXPECT_THROW(view.OpenViewOf(unmapped), std::system_error);
    EXPECT_FALSE(view.IsOpen());
}

TEST_F(SharedMemoryTest, AfterTheOtherProcessClosesANewOpenerGetsAFreshBlock) {
    Child child([](Child& self) {
        SharedMemory view;
        view.Open(kName, kSize);
        std::memset(view.Data(), 0x33, kSize);
        self.Signal();
        self.WaitSignal();
        view.Close();
        self.Signal();
        return 0;
    });
    ASSERT_TRUE(child.WaitSignal());
    EXPECT_TRUE(ObjectExists(kName));
    child.Signal();
    ASSERT_TRUE(child.WaitSignal());
    EXPECT_FALSE(ObjectExists(kName));
    SharedMemory block;
    EXPECT_TRUE(block.Open(kName, kSize));
    EXPECT_TRUE(AllZero(block.Data(), kSize));
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(SharedMemoryTest, CrashedHolderLeavesNoBlockBehind) {
    Child child([](Child& self) {
        SharedMemory view;
        view.Open(kName, kSize);
        std::memset(view.Data(), 0x77, kSize);
        self.Signal();
        self.WaitSignal();
        return 0;
    });
    ASSERT_TRUE(child.WaitSignal());
    child.Kill(); // the view was never closed
    EXPECT_TRUE(ObjectExists(kName));
    SharedMemory block;
    EXPECT_TRUE(block.Open(kName, kSize));
    EXPECT_TRUE(AllZero(block.Data(), kSize));
}

TEST_F(SharedMemoryTest, CrashOfOneHolderKeepsTheBlockForTheOthers) {
    SharedMemory block;
    ASSERT_TRUE(block.Open(kName, kSize));
    Child child([](Child& self) {
        SharedMemory view;
        view.Open(kName, kSize);
        static_cast<char*>(view.Data())[0] = 'c';
        self.Signal();
        self.WaitSignal();
        return 0;
    });
    ASSERT_TRUE(child.WaitSignal());
    child.Kill();
    SharedMemory later;
    EXPECT_FALSE(later.Open(kName, kSize));
    EXPECT_EQ(static_cast<char*>(later.Data())[0], 'c');
}

TEST_F(SharedMemoryTest, NobodyOpensTheBlockOfRoot) {
    SharedMemory block;
    ASSERT_TRUE(block.Open(kName, kSize));
    std::memcpy(block.Data(), "root", 5);
    Child child(
        [](Child&) {
            SharedMemory view;
            if (view.Open(kName, kSize))
                return 1;
            if (std::memcmp(view.Data(), "root", 5) != 0)
                return 2;
            std::memcpy(view.Data(), "nobody", 7);
            return 0;
        },
        true);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_STREQ(static_cast<char*>(block.Data()), "nobody");
}

TEST_F(SharedMemoryTest, RootOpensTheBlockNobodyCreated) {
    platform::SessionRuntimeDir(); // the runtime folder exists before users meet
    Child child(
        [](Child& self) {
            SharedMemory view;
            if (!view.Open(kName, kSize))
                return 1;
            std::memcpy(view.Data(), "nobody", 7);
            self.Signal();
            self.WaitSignal();
            return 0;
        },
        true);
    ASSERT_TRUE(child.WaitSignal());
    {
        SharedMemory block;
        EXPECT_FALSE(block.Open(kName, kSize));
        EXPECT_STREQ(static_cast<char*>(block.Data()), "nobody");
    }
    child.Signal();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_FALSE(ObjectExists(kName));
}

TEST_F(SharedMemoryTest, StaleObjectOfTheWrongSizeIsReplacedWhenNobodyHoldsIt) {
    int fd = ::shm_open(SharedMemory::PosixName(kName).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 100), 0);
    ::close(fd);
    SharedMemory block;
    EXPECT_TRUE(block.Open(kName, kSize));
    std::memset(block.Data(), 1, kSize); // all of it is mapped
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm" + SharedMemory::PosixName(kName)).c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), kSize);
}

TEST_F(SharedMemoryTest, StaleObjectOfTheRightSizeIsWipedWhenNobodyHoldsIt) {
    int fd = ::shm_open(SharedMemory::PosixName(kName).c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ASSERT_EQ(::write(fd, "stale", 5), 5);
    ::close(fd);
    SharedMemory block;
    EXPECT_TRUE(block.Open(kName, kSize));
    EXPECT_TRUE(AllZero(block.Data(), kSize));
}

TEST_F(SharedMemoryTest, WrongSizeHeldByALiveProcessIsAnError) {
    Child child([](Child& self) {
        SharedMemory view;
        view.Open(kName, 100);
        self.Signal();
        self.WaitSignal();
        return 0;
    });
    ASSERT_TRUE(child.WaitSignal());
    SharedMemory block;
    try {
        block.Open(kName, kSize);
        FAIL() << "opened a block of the wrong size";
    } catch (const std::system_error& error) {
        EXPECT_THAT(error.what(), HasSubstr(kName));
        EXPECT_THAT(error.what(), HasSubstr("100 bytes, not 960"));
    }
    EXPECT_FALSE(block.IsOpen());
    child.Signal();
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(SharedMemoryTest, InvalidNamesAreRefused) {
    SharedMemory block;
    EXPECT_THROW(block.Open("", kSize), std::system_error);
    EXPECT_THROW(block.Open("a/b", kSize), std::system_error);
    EXPECT_THROW(block.Open(kName, 0), std::system_error);
}

TEST_F(SharedMemoryTest, MovedViewStaysOpenUntilItsNewOwnerCloses) {
    SharedMemory first;
    first.Open(kName, kSize);
    SharedMemory second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_TRUE(ObjectExists(kName));
    second.Close();
    EXPECT_FALSE(ObjectExists(kName));
}

TEST(SharedMemoryNames, EachSandboxHasItsOwnNamespace) {
    std::string first, second;
    {
        testing_support::TestSandbox sandbox;
        first = SharedMemory::PosixName(kName);
        EXPECT_EQ(first, "/" + std::string(kName) + "." + platform::NamespaceTag());
    }
    {
        testing_support::TestSandbox sandbox;
        second = SharedMemory::PosixName(kName);
    }
    EXPECT_NE(first, second);
}

} // namespace

// The lock files sit in the session's shared folder, where a child may
// create names: a link planted under a lock's name is removed, never followed.
TEST(SharedMemoryLocks, LinkPlantedAsALockFileIsNotFollowed) {
    testing_support::TestSandbox sandbox;
    std::string target = sandbox.Root() + "/target";
    std::string guard = platform::SessionRuntimeDir() + "shm.Planted.guard";
    pid_t pid = ::fork();
    if (pid == 0) {
        bool planted =
            testing_support::BecomeNobody() && ::symlink(target.c_str(), guard.c_str()) == 0;
        ::_exit(planted ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    platform::SharedMemory view;
    EXPECT_TRUE(view.Open("Planted", 64));
    struct stat st {};
    EXPECT_NE(::lstat(target.c_str(), &st), 0) << "nothing made through the link";
    ASSERT_EQ(::lstat(guard.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// The unmapped view (the agent's): a holder that shrinks the object makes
// the reads come back as zeros and the object grows back, with no fault.
TEST(SharedMemoryLocks, UnmappedViewSurvivesAShrunkObject) {
    testing_support::TestSandbox sandbox;
    platform::SharedMemory owner;
    owner.Open("Shrunk", 64, platform::SharedMemory::View::Unmapped);
    const char text[] = "kept";
    ASSERT_TRUE(owner.Write(8, text, sizeof text));
    int fd = ::shm_open(platform::SharedMemory::PosixName("Shrunk").c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    char read[sizeof text] = {1};
    EXPECT_TRUE(owner.Read(8, read, sizeof read));
    EXPECT_EQ(std::string(read, sizeof read), std::string(sizeof read, '\0'));
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 64);
    ::close(fd);
    EXPECT_FALSE(owner.Read(60, read, sizeof read)) << "outside the block";
}

// Root's block and its locks are files in root's private folder: a child can
// neither open, lock nor resize them, and the block of the session's scope
// by the same name is another one.
TEST(SharedMemoryLocks, RootsBlockAndItsLocksAreOutOfAChildsReach) {
    testing_support::TestSandbox sandbox;
    platform::SharedMemory roots;
    ASSERT_TRUE(
        roots.Open("Scoped", 64, platform::SharedMemory::View::Mapped, platform::NameScope::Root));
    std::memcpy(roots.Data(), "root", 5);
    std::string folder = platform::SessionPrivateDir();
    struct stat st {};
    ASSERT_EQ(::stat((folder + "shm.Scoped").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, 0u);

    Child child(
        [folder](Child&) {
            for (const char* file : {"shm.Scoped", "shm.Scoped.guard", "shm.Scoped.holders"})
                if (::open((folder + file).c_str(), O_RDONLY) >= 0 || errno != EACCES)
                    return 1;
            try {
                platform::SharedMemory view;
                view.Open("Scoped", 64, platform::SharedMemory::View::Mapped,
                          platform::NameScope::Root);
                return 2;
            } catch (const std::system_error&) {
            }
            platform::SharedMemory session;
            if (!session.Open("Scoped", 64))
                return 3; // not root's block
            std::memcpy(session.Data(), "child", 6);
            return 0;
        },
        true);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_STREQ(static_cast<char*>(roots.Data()), "root");
}

// A child that holds the session block's lock files for ever holds up an
// opener (the agent at its start) for a bounded time only.
TEST(SharedMemoryLocks, HeldSessionLocksHoldAnOpenerUpForABoundedTimeOnly) {
    testing_support::TestSandbox sandbox;
    {
        platform::SharedMemory made;
        made.Open("Held", 64);
    } // the lock files exist
    std::string folder = platform::SessionRuntimeDir();
    Child child(
        [folder](Child& self) {
            for (const char* file : {"shm.Held.guard", "shm.Held.holders"}) {
                int fd = ::open((folder + file).c_str(), O_RDONLY);
                if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                    return 1;
            }
            self.Signal();
            self.WaitSignal();
            return 0;
        },
        true);
    ASSERT_TRUE(child.WaitSignal());
    platform::SharedMemory view;
    view.Open("Held", 64, platform::SharedMemory::View::Unmapped);
    const char text[] = "on";
    EXPECT_TRUE(view.Write(0, text, sizeof text));
    child.Signal();
    EXPECT_EQ(child.Wait(), 0);
}
