/*
 * Tests NamedMutex across threads, forked processes and two users. Holder forks a child that takes
 * the mutex, reports over one pipe and waits for a byte on another before letting go. That lets a
 * test hold the mutex in another process for as long as it needs. Each test calls
 * SessionRuntimeDir first, and the lock file lives there. The tests expect ownership per thread,
 * repeated locking by the owner, release when the holder dies, and a lock file of mode 0644 that
 * links or odd names can't redirect.
 */
#include "platform/ipc/NamedMutex.h"

#include "platform/sysroot/SystemRoot.h"
#include "tests/common/AsNobody.h"
#include "tests/common/TestSandbox.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

using platform::ipc::NamedMutex;

namespace {

using testing_support::kNobody;

// A child process that takes the mutex, reports through a pipe and then
// holds it until killed or told to let go (a byte on its stdin pipe).
class Holder {
public:
    explicit Holder(bool asNobody = false) {
        // `up` carries bytes from the child to the parent, and `down` carries them from the parent
        // to the child.
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            // If the child can't switch users, it exits with 10. Since it never writes, the parent
            // sees end of file and Locked() is false.
            if (asNobody && !testing_support::BecomeNobody())
                ::_exit(10);
            NamedMutex mutex("VigilorMutex");
            mutex.Lock();
            char byte = 'L';
            // The child reports 'L' only after Lock returns, then waits for the parent's byte. If
            // either pipe fails, it exits with 11.
            if (::write(up[1], &byte, 1) != 1 || ::read(down[0], &byte, 1) != 1)
                ::_exit(11);
            // A second byte is written after Unlock, so Release returns only once the mutex is
            // free again.
            mutex.Unlock();
            ::write(up[1], &byte, 1);
            ::_exit(0);
        }
        // The parent closes its copies of the child's ends, so a read returns end of file once the
        // child is gone.
        toChild_ = down[1];
        fromChild_ = up[0];
        ::close(up[1]);
        ::close(down[0]);
        char byte = 0;
        // This blocks until the child either reports the lock or exits.
        locked_ = ::read(fromChild_, &byte, 1) == 1;
    }
    // Kill comes before the fds are closed, so the child is reaped while it may still be blocked
    // on its pipe.
    ~Holder() {
        Kill();
        ::close(toChild_);
        ::close(fromChild_);
    }
    bool Locked() const { return locked_; }
    void Release() {
        char byte = 'U';
        ASSERT_EQ(::write(toChild_, &byte, 1), 1);
        // This waits for the byte written after Unlock, not just for the child to receive the
        // request.
        ASSERT_EQ(::read(fromChild_, &byte, 1), 1);
    }
    void Kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // Setting pid_ to -1 turns a second Kill, for example the one in the destructor, into a
        // no-op.
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool locked_ = false;
};

class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SessionRuntimeDir(); } // as the session's first program does
    testing_support::TestSandbox sandbox;
};

TEST_F(NamedMutexTest, ExcludesOtherProcessesUntilReleased) {
    NamedMutex mutex("VigilorMutex");
    Holder holder;
    ASSERT_TRUE(holder.Locked());
    EXPECT_FALSE(mutex.TryLock());
    holder.Release();
    EXPECT_TRUE(mutex.TryLock());
    EXPECT_TRUE(mutex.Unlock());
}

TEST_F(NamedMutexTest, AbandonedByAKilledHolderItIsFreeAgain) {
    NamedMutex mutex("VigilorMutex");
    Holder holder;
    ASSERT_TRUE(holder.Locked());
    EXPECT_FALSE(mutex.TryLock());
    holder.Kill();
    mutex.Lock(); // would hang if the dead holder still owned it
    EXPECT_TRUE(mutex.Unlock());
}

TEST_F(NamedMutexTest, LockWaitsForTheOtherProcess) {
    NamedMutex mutex("VigilorMutex");
    Holder holder;
    ASSERT_TRUE(holder.Locked());
    // The thread stays blocked in Lock until the holder process lets go.
    auto locked = std::async(std::launch::async, [&] {
        mutex.Lock();
        return true;
    });
    holder.Release();
    EXPECT_TRUE(locked.get());
    // Owned by the thread that took it, not by this one.
    EXPECT_FALSE(mutex.Unlock());
}

TEST_F(NamedMutexTest, ForkedChildDoesNotInheritTheParentsOwnership) {
    NamedMutex mutex("VigilorMutex");
    mutex.Lock();
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(mutex.TryLock() ? 1 : 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(mutex.Unlock());
}

TEST_F(NamedMutexTest, OtherNamesAreOtherMutexes) {
    NamedMutex mutex("VigilorMutex");
    NamedMutex other("OtherMutex");
    Holder holder;
    ASSERT_TRUE(holder.Locked());
    EXPECT_TRUE(other.TryLock());
    EXPECT_TRUE(other.Unlock());
}

TEST_F(NamedMutexTest, ThreadsSharingOneObjectExcludeEachOther) {
    NamedMutex mutex("VigilorMutex");
    mutex.Lock();
    // Another thread using the same object still can't take it, because ownership belongs to the
    // thread.
    EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.TryLock(); }).get());
    mutex.Unlock();
    auto other = std::async(std::launch::async, [&] {
        bool taken = mutex.TryLock();
        mutex.Unlock();
        return taken;
    });
    EXPECT_TRUE(other.get());
}

TEST_F(NamedMutexTest, ThreadsWithTheirOwnObjectsExcludeEachOther) {
    NamedMutex first("VigilorMutex");
    first.Lock();
    EXPECT_FALSE(std::async(std::launch::async, [] {
                     NamedMutex second("VigilorMutex");
                     return second.TryLock();
                 }).get());
    first.Unlock();
    EXPECT_TRUE(std::async(std::launch::async, [] {
                    NamedMutex second("VigilorMutex");
                    return second.TryLock();
                }).get());
}

TEST_F(NamedMutexTest, OwningThreadMayLockAgainAndUnlocksAsOften) {
    NamedMutex mutex("VigilorMutex");
    mutex.Lock();
    // The owner may take the mutex again, which makes a count of 2. One Unlock then still leaves
    // it held.
    EXPECT_TRUE(mutex.TryLock());
    EXPECT_TRUE(mutex.Unlock());
    auto tryFromOtherThread = [&] {
        return std::async(std::launch::async,
                          [] {
                              NamedMutex other("VigilorMutex");
                              return other.TryLock();
                          })
            .get();
    };
    EXPECT_FALSE(tryFromOtherThread());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(tryFromOtherThread());
    // The count is back at 0, so one more Unlock has nothing to release and returns false.
    EXPECT_FALSE(mutex.Unlock());
}

class NamedMutexCreator : public NamedMutexTest, public ::testing::WithParamInterface<bool> {};

// Whoever comes first creates the lock file; the other user must still open
// it (fs.protected_regular refuses O_CREAT on another user's file).
TEST_P(NamedMutexCreator, UsersOfTheSessionShareItWhoeverCreatedIt) {
    // When this is true, nobody's process creates the lock file. When false, this process does.
    bool nobodyFirst = GetParam();
    std::optional<NamedMutex> mutex;
    if (!nobodyFirst)
        mutex.emplace("VigilorMutex");
    Holder nobody(true);
    ASSERT_TRUE(nobody.Locked());
    if (nobodyFirst)
        mutex.emplace("VigilorMutex");
    EXPECT_FALSE(mutex->TryLock());
    nobody.Release();
    EXPECT_TRUE(mutex->TryLock());
    mutex->Unlock();
    struct stat st {};
    ASSERT_EQ(::stat((platform::SessionRuntimeDir() + "VigilorMutex.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "whatever the umask; none but its creator changes it";
    // The file belongs to whoever created it: nobody, or uid 0 when this process came first.
    EXPECT_EQ(st.st_uid, nobodyFirst ? kNobody : 0u);
}

INSTANTIATE_TEST_SUITE_P(Creator, NamedMutexCreator, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Nobody" : "Root"; });

// A holder that never lets go (another user's program): the wait ends at its
// bound, leaves nothing taken, and the mutex is taken once it is free.
TEST_F(NamedMutexTest, TimedWaitGivesUpWhileAnotherProcessHolds) {
    NamedMutex mutex("VigilorMutex");
    Holder holder(true);
    ASSERT_TRUE(holder.Locked());
    // The 200 ms wait ends false while the other process holds the mutex.
    EXPECT_FALSE(mutex.TryLockFor(std::chrono::milliseconds(200)));
    EXPECT_FALSE(mutex.Unlock()) << "nothing was taken";
    auto locked =
        std::async(std::launch::async, [&] { return mutex.TryLockFor(std::chrono::seconds(30)); });
    holder.Release();
    EXPECT_TRUE(locked.get());
}

// Root's programs take the mutex of root's scope, in root's private folder: a
// child that holds the session's lock file holds up none of them, and cannot
// open root's.
TEST_F(NamedMutexTest, ChildHoldsUpNoMutexOfRootsScope) {
    Holder child(true);
    ASSERT_TRUE(child.Locked());
    // NameScope::Root uses a different lock file, in the private folder, so the child's hold does
    // not block it.
    NamedMutex roots("VigilorMutex", platform::NameScope::Root);
    EXPECT_TRUE(roots.TryLock());
    std::string path = platform::SessionPrivateDir() + "VigilorMutex.lock";
    // The lambda runs as nobody and gives 0 only when opening the file fails with EACCES.
    EXPECT_EQ(testing_support::RunAsNobody(
                  [&] { return ::open(path.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1; }),
              0);
    EXPECT_TRUE(roots.Unlock());
}

TEST_F(NamedMutexTest, TimedWaitGivesUpWhileAnotherThreadHolds) {
    NamedMutex mutex("VigilorMutex");
    mutex.Lock();
    auto other = std::async(std::launch::async,
                            [&] { return mutex.TryLockFor(std::chrono::milliseconds(100)); });
    EXPECT_FALSE(other.get());
    // A zero wait succeeds for the owner because it only adds to the count. That is why two Unlock
    // calls follow.
    EXPECT_TRUE(mutex.TryLockFor(std::chrono::milliseconds(0))) << "the owner takes it again";
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(mutex.Unlock());
}

TEST_F(NamedMutexTest, LockFileIsNeverOpenedThroughALink) {
    std::string target = sandbox.Root() + "/elsewhere";
    ASSERT_EQ(
        ::symlink(target.c_str(), (platform::SessionRuntimeDir() + "VigilorMutex.lock").c_str()),
        0);
    // The constructor throws rather than follow the link, and nothing is created at the link's
    // target.
    EXPECT_THROW(NamedMutex{"VigilorMutex"}, std::system_error);
    struct stat st {};
    EXPECT_NE(::stat(target.c_str(), &st), 0) << "nothing was created where the link points";
}

TEST_F(NamedMutexTest, NamesThatAreNotPlainFileNamesAreRefused) {
    // An empty name, a name with a slash, "." and ".." must all throw.
    for (const char* name : {"", "a/b", "..", "."})
        EXPECT_THROW(NamedMutex{name}, std::system_error) << name;
}

} // namespace
