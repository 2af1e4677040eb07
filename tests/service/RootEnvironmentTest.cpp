#include "service/RootEnvironment.h"

#include "platform/process/SessionUserStart.h"
#include "tests/common/FileText.h"
#include "tests/common/TestSandbox.h"
#include "tests/foundation/ChildProcess.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using foundation_test::kNobody;
constexpr uid_t kDaemon = 1;

// Something listening where an X client looks for display ":<number>" (the
// abstract socket), run by uid: a display server as far as anyone connecting
// can tell. Its number is one of its own choosing above the ones XvfbDisplay
// picks from, and a taken one is tried again with another, as other tests
// run beside this one.
class ListeningDisplay {
public:
    ListeningDisplay(uid_t uid) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0))
                ::_exit(1);
            int fd = ListenOnAFreeNumber();
            if (fd < 0 || ::write(ready[1], &number_, sizeof number_) != sizeof number_)
                ::_exit(2);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        if (::read(ready[0], &number_, sizeof number_) != sizeof number_)
            number_ = -1;
        ::close(ready[0]);
    }
    ~ListeningDisplay() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::string Display() const { return ":" + std::to_string(number_); }

private:
    int ListenOnAFreeNumber() {
        std::random_device seed;
        std::uniform_int_distribution<int> pick(kFirstNumber, kLastNumber);
        for (int attempt = 0; attempt < 20; ++attempt) {
            number_ = pick(seed);
            std::string name = std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(number_);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, name.data(), name.size());
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) ==
                    0 &&
                ::listen(fd, 4) == 0)
                return fd;
            ::close(fd);
        }
        return -1;
    }

    static constexpr int kFirstNumber = 5200;
    static constexpr int kLastNumber = 7999;
    int number_ = -1;
    pid_t pid_ = -1;
};

// A display number no test display takes, so nothing serves it.
constexpr const char* kUnservedDisplay = ":8999";

// Root's program gets a display only when it is served by root or by the
// requester itself: never one a third user runs, nor a display of another
// form (a host, a path) that is not checked at all.
TEST(CheckedDisplay, OnlyALocalDisplayOfRootOrOfTheRequesterItself) {
    struct Case {
        uid_t server;
        uid_t requester;
        bool accepted;
    };
    for (const Case& c : {Case{0, kNobody, true}, Case{kNobody, kNobody, true},
                          Case{kDaemon, kNobody, false}, Case{kNobody, 0, true}}) {
        ListeningDisplay display(c.server);
        SCOPED_TRACE("server " + std::to_string(c.server) + ", requester " +
                     std::to_string(c.requester));
        EXPECT_EQ(service::DisplayServerUid(display.Display()), c.server);
        EXPECT_EQ(service::CheckedDisplay(display.Display(), c.requester).has_value(), c.accepted);
        EXPECT_EQ(service::CheckedDisplay(display.Display() + ".0", c.requester).has_value(),
                  c.accepted);
    }
    ListeningDisplay root(0);
    std::string number = root.Display().substr(1);
    for (const std::string& other : std::vector<std::string>{
             "localhost" + root.Display(), "unix" + root.Display(), "/tmp/.X11-unix/X" + number,
             root.Display() + "x", ":", std::string(), ":99999"})
        EXPECT_EQ(service::CheckedDisplay(other, kNobody), std::nullopt) << other;
}

// The requester's X authority is read with the requester's own rights: a
// link, a file of root's, a file in a folder the requester cannot enter, a
// pipe or an oversized file is refused.
TEST(ReadRequesterXauthority, OnlyARegularFileOfTheRequestersWithinBounds) {
    testing_support::TestSandbox sandbox;
    std::string home = sandbox.Root() + "/kid";
    std::string locked = sandbox.Root() + "/locked";
    fs::create_directories(home);
    fs::create_directories(locked);
    ::chmod(sandbox.Root().c_str(), 0755);
    ::chown(home.c_str(), kNobody, kNobody);
    ::chmod(locked.c_str(), 0700);
    auto place = [](const std::string& path, const std::string& text, uid_t owner) {
        std::ofstream(path) << text;
        ::chown(path.c_str(), owner, owner);
        return path;
    };
    std::string own = place(home + "/.Xauthority", "cookie", kNobody);
    std::string roots = place(home + "/roots", "secret", 0);
    std::string hidden = place(locked + "/hidden", "kid's but hidden", kNobody);
    std::string big =
        place(home + "/big", std::string(service::kXauthorityLimit + 1, 'x'), kNobody);
    std::string link = home + "/link";
    fs::create_symlink(roots, link);
    std::string fifo = home + "/fifo";
    ::mkfifo(fifo.c_str(), 0600);
    ::chown(fifo.c_str(), kNobody, kNobody);

    EXPECT_EQ(service::ReadRequesterXauthority(own, kNobody), "cookie");
    for (const std::string& refused :
         std::vector<std::string>{roots, hidden, big, link, fifo, home + "/missing", "relative"})
        EXPECT_EQ(service::ReadRequesterXauthority(refused, kNobody), std::nullopt) << refused;
    EXPECT_EQ(service::ReadRequesterXauthority(roots, 0), "secret") << "root's own is root's";
}

// Nothing of the requester's reaches root's program but a checked display:
// its bus (a program of the child's to run), runtime folder and Wayland
// display are replaced or dropped, and its X authority is a copy of root's.
TEST(BuildRootEnvironment, TakesNothingButACheckedDisplayAndACopiedAuthority) {
    testing_support::TestSandbox sandbox;
    std::string folder = sandbox.Root() + "/private/";
    fs::create_directories(folder);
    std::string authority = sandbox.Root() + "/kid.Xauthority";
    std::ofstream(authority) << "kid cookie";
    ::chown(authority.c_str(), kNobody, kNobody);
    ::chmod(sandbox.Root().c_str(), 0755);
    ListeningDisplay display(0);

    platform::EnvironmentAdditions requester{
        {"DISPLAY", display.Display()},
        {"XAUTHORITY", authority},
        {"DBUS_SESSION_BUS_ADDRESS", "unixexec:path=/tmp/evil"},
        {"XDG_RUNTIME_DIR", "/tmp/kid"},
        {"WAYLAND_DISPLAY", "wayland-kid"}};
    service::RootEnvironment root = service::BuildRootEnvironment(requester, kNobody, folder);
    platform::EnvironmentAdditions expected{{"DISPLAY", display.Display()},
                                            {"XAUTHORITY", folder + "Xauthority"},
                                            {"XDG_RUNTIME_DIR", sandbox.Root() + "/private"},
                                            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    EXPECT_EQ(root.additions, expected);
    std::vector<std::string> removed(std::begin(platform::kDesktopVariables),
                                     std::end(platform::kDesktopVariables));
    EXPECT_EQ(root.removals, removed);
    EXPECT_EQ(testing_support::ReadFile(folder + "Xauthority"), "kid cookie");
    struct stat st {};
    ASSERT_EQ(::stat((folder + "Xauthority").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    requester[0].second = kUnservedDisplay;
    root = service::BuildRootEnvironment(requester, kNobody, folder);
    platform::EnvironmentAdditions displayless{{"XDG_RUNTIME_DIR", sandbox.Root() + "/private"},
                                               {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    EXPECT_EQ(root.additions, displayless);
}

} // namespace
