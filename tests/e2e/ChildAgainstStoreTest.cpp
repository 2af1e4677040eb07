// A child at the keyboard, played by `nobody`, against the real agent of a
// sandboxed installation: it can neither read the database nor take its
// locks, and holding the filter's named mutex only blocks its own requests
// for a bounded time.

#include "foundation/core/AgentMutexName.h"
#include "platform/sysroot/SystemRoot.h"
#include "tests/common/AsNobody.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/e2e/WebPages.h"
#include "tests/netlayer/support/LoopbackServer.h"

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using e2e::Client;
using e2e::ProtectedInstallation;
using e2e::pages::kLessonPage;
using e2e::pages::kSchoolHost;
using netlayer_test::LoopbackServer;

LoopbackServer::Routes LessonRoutes() {
    return {{"/strona.html", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                 std::to_string(kLessonPage.size()) +
                                 "\r\nConnection: close\r\n\r\n" + kLessonPage}};
}

std::string LessonUrl(const LoopbackServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + "/strona.html";
}

struct stat Stat(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

TEST(ChildAgainstStore, CanNeitherReadTheDatabaseNorTakeItsLocks) {
    ProtectedInstallation installation;
    LoopbackServer server(LessonRoutes());
    // The agent has logged a visit: the database, its journal and the lock
    // files of the tables it writes all exist now.
    ASSERT_EQ(installation.Fetch(Client::Curl, {LessonUrl(server)}, kSchoolHost).body, kLessonPage);

    const std::string db = installation.InstallDir() + "DB";
    struct stat folder = Stat(db);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_uid, 0u);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(db)) {
        files.push_back(entry.path().string());
        struct stat file = Stat(files.back());
        EXPECT_TRUE(S_ISREG(file.st_mode)) << files.back();
        EXPECT_EQ(file.st_mode & 07777, 0600u) << files.back();
        EXPECT_EQ(file.st_uid, 0u) << files.back();
    }
    for (const char* expected : {"vigilor.db", "vigilor.db.lock", "vigilor.db.sitelog.lock",
                                 "vigilor.db.nettime.lock", "vigilor.db.url.lock"})
        EXPECT_NE(std::find(files.begin(), files.end(), db + "/" + expected), files.end())
            << expected;

    // Bit 1: the folder can be listed; bit 2: some file can be opened (and
    // so read or locked).
    int reached = testing_support::RunAsNobody([&] {
        int found = 0;
        if (DIR* listing = ::opendir(db.c_str())) {
            ::closedir(listing);
            found |= 1;
        }
        for (const auto& file : files) {
            int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
            if (fd >= 0 || errno != EACCES) {
                if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                    found |= 4;
                found |= 2;
            }
        }
        return found;
    });
    EXPECT_EQ(reached, 0);

    // The agent still works: a second visit is logged.
    EXPECT_EQ(installation.Fetch(Client::Curl, {LessonUrl(server)}, kSchoolHost).body, kLessonPage);
    installation.StopAgent();
    EXPECT_EQ(installation.Query("SELECT count(*) FROM sitelog").rows[0][0].Integer(), 2);
}

// Holds the lock file of the filter's named mutex as `nobody` until told.
class HeldMutex {
public:
    explicit HeldMutex(const std::string& lockFile) {
        if (::pipe(held_) != 0 || ::pipe(release_) != 0)
            throw std::runtime_error("pipe failed");
        holder_ = std::async(std::launch::async, [this, lockFile] {
            return testing_support::RunAsNobody([&] {
                int fd = ::open(lockFile.c_str(), O_RDONLY);
                if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                    return 1;
                char byte = 'h';
                if (::write(held_[1], &byte, 1) != 1 || ::read(release_[0], &byte, 1) != 1)
                    return 2;
                return 0;
            });
        });
        char byte = 0;
        taken_ = ::read(held_[0], &byte, 1) == 1;
    }
    ~HeldMutex() {
        Release();
        for (int fd : {held_[0], held_[1], release_[0], release_[1]})
            ::close(fd);
    }
    bool Taken() const { return taken_; }
    // The holder's exit code (0: it held the lock and let go when told).
    int Release() {
        if (!released_) {
            released_ = true;
            char byte = 'r';
            if (::write(release_[1], &byte, 1) != 1)
                return -1;
            result_ = holder_.get();
        }
        return result_;
    }

private:
    int held_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    std::future<int> holder_;
    bool taken_ = false;
    bool released_ = false;
    int result_ = -1;
};

// Real curl as one of the child's programs: the same client, run as nobody.
e2e::Fetched FetchAsChild(const ProtectedInstallation& installation, const std::string& url) {
    auto run = installation.RunFiltered("/usr/bin/setpriv",
                                        {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                         "/usr/bin/curl", "-s", "-S", "--max-time", "600", "-H",
                                         "Host: " + kSchoolHost, url},
                                        {}, 120);
    return {run.exitCode, run.output, run.errors};
}

// The child holds the session's mutex: its own programs get a block page
// within the bound, root's programs (which keep to root's mutex) are not
// held up at all, and all goes on once the lock is let go.
TEST(ChildAgainstStore, HeldMutexHoldsUpOnlyTheChildsProgramsWithinTheBound) {
    ProtectedInstallation installation;
    LoopbackServer server(LessonRoutes());
    const std::string lockFile =
        platform::SessionRuntimeDir() + foundation::kAgentMutexName + ".lock";
    struct stat file = Stat(lockFile);
    EXPECT_EQ(file.st_mode & 07777, 0644u) << "any user may lock it, none but root change it";
    EXPECT_EQ(file.st_uid, 0u) << "the agent made it at start";

    {
        HeldMutex held(lockFile);
        ASSERT_TRUE(held.Taken());
        auto start = std::chrono::steady_clock::now();
        auto fetched = FetchAsChild(installation, LessonUrl(server));
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
        // Blocked by the failed wait: the page of nobody logged in, or of
        // the user that the agent has published anew by the time the
        // response comes (the word list could not be had, so no scan).
        EXPECT_NE(fetched.body, kLessonPage) << fetched.errors;
        std::string blocked = installation.ExpectedPage("block.html", false);
        std::string login = installation.ExpectedPage("blocklogin.html", false);
        EXPECT_TRUE(fetched.body == blocked || fetched.body == login) << fetched.body;
        EXPECT_NE(fetched.errors.find(foundation::kAgentMutexName), std::string::npos)
            << "the failed wait is reported";
        // Not a speed figure: a request waiting for ever would end only at
        // the client's time-out. One bounded wait is a few seconds.
        EXPECT_LT(took, std::chrono::seconds(30));

        auto roots = installation.Fetch(Client::Curl, {LessonUrl(server)}, kSchoolHost);
        EXPECT_EQ(roots.body, kLessonPage) << roots.errors;
        EXPECT_EQ(roots.errors.find(foundation::kAgentMutexName), std::string::npos)
            << "root's program waited for no lock of the child's";
        EXPECT_EQ(held.Release(), 0);
    }

    auto fetched = FetchAsChild(installation, LessonUrl(server));
    EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.body, kLessonPage);
}

} // namespace
