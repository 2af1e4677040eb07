#include "platform/service/ServiceControl.h"

#include "platform/service/ControlProtocol.h"
#include "platform/service/ServiceDispatcher.h"
#include "platform/service/UnitFile.h"
#include "tests/common/AsNobody.h"
#include "tests/common/TestSandbox.h"
#include "tests/platform/service/ServiceClient.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace svc = platform::service;
using service_test::ControlService;
using service_test::WaitUntilAnswering;

// A dispatcher serving on a thread of the test, with a handler that records
// what it was given.
class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(svc::InstallService({"Vigilor", "test"}, "/bin/true"));
        thread_ = std::thread([this] {
            result_ = svc::RunServiceDispatcher([this](const svc::ControlRequest& request) {
                std::lock_guard lock(mutex_);
                handled_.push_back(request);
            });
        });
        ASSERT_TRUE(WaitUntilAnswering());
    }
    void TearDown() override {
        if (thread_.joinable()) {
            svc::SendControlCode(svc::SERVICE_CONTROL_STOP);
            thread_.join();
        }
    }
    std::vector<svc::ControlRequest> Handled() {
        std::lock_guard lock(mutex_);
        return handled_;
    }

    testing_support::TestSandbox sandbox_;
    std::thread thread_;
    std::optional<svc::DispatcherFailure> result_;
    std::mutex mutex_;
    std::vector<svc::ControlRequest> handled_;
};

struct CodeCase {
    std::uint32_t code;
    int status;
    bool handled;
};

void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << "Code" << c.code;
}

class StandardAndUserCodes : public Dispatcher, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(StandardAndUserCodes, AreAnsweredAndOnlyUserCodesReachTheHandler) {
    EXPECT_EQ(ControlService(GetParam().code), GetParam().status);
    EXPECT_EQ(Handled().size(), GetParam().handled ? 1u : 0u);
    if (GetParam().handled) {
        EXPECT_EQ(Handled()[0].code, GetParam().code);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, StandardAndUserCodes,
                         ::testing::Values(CodeCase{svc::SERVICE_CONTROL_INTERROGATE, 0, false},
                                           CodeCase{svc::SERVICE_CONTROL_PAUSE,
                                                    svc::ERROR_INVALID_SERVICE_CONTROL, false},
                                           CodeCase{svc::SERVICE_CONTROL_CONTINUE,
                                                    svc::ERROR_INVALID_SERVICE_CONTROL, false},
                                           CodeCase{0, svc::ERROR_INVALID_PARAMETER, false},
                                           CodeCase{127, svc::ERROR_INVALID_PARAMETER, false},
                                           CodeCase{128, 0, true}, CodeCase{160, 0, true},
                                           CodeCase{255, 0, true},
                                           CodeCase{256, svc::ERROR_INVALID_PARAMETER, false}),
                         [](const auto& info) { return "Code" + std::to_string(info.param.code); });

TEST_F(Dispatcher, HandlerSeesTheRequestersUidAndPid) {
    EXPECT_EQ(ControlService(161), 0);
    pid_t nobodyPid = 0;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_EQ(testing_support::RunAsNobody([&] {
                  pid_t self = ::getpid();
                  (void)!::write(pipeFds[1], &self, sizeof self);
                  return ControlService(162);
              }),
              0);
    ASSERT_EQ(::read(pipeFds[0], &nobodyPid, sizeof nobodyPid),
              static_cast<ssize_t>(sizeof nobodyPid));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    auto handled = Handled();
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].uid, 0u);
    EXPECT_EQ(handled[0].pid, ::getpid());
    EXPECT_EQ(handled[1].code, 162u);
    EXPECT_EQ(handled[1].uid, 65534u);
    EXPECT_EQ(handled[1].pid, nobodyPid);
}

TEST_F(Dispatcher, OnlyRootStopsTheService) {
    EXPECT_EQ(
        testing_support::RunAsNobody([] { return ControlService(svc::SERVICE_CONTROL_STOP); }),
        svc::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(svc::SendControlCode(svc::SERVICE_CONTROL_INTERROGATE)) << "still running";

    EXPECT_EQ(ControlService(svc::SERVICE_CONTROL_STOP), 0);
    thread_.join();
    EXPECT_FALSE(result_);
    struct stat st {};
    EXPECT_NE(::stat(svc::ControlSocketPath().c_str(), &st), 0) << "socket removed";
    EXPECT_EQ(ControlService(161), svc::ERROR_SERVICE_NOT_ACTIVE);
}

TEST_F(Dispatcher, SocketIsOpenToEveryLocalUser) {
    struct stat st {};
    ASSERT_EQ(::stat(svc::ControlSocketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(Dispatcher, SecondInstanceDoesNotTakeOverTheSocket) {
    auto failure = svc::RunServiceDispatcher([](const svc::ControlRequest&) {});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->call, "flock");
    EXPECT_EQ(ControlService(svc::SERVICE_CONTROL_INTERROGATE), 0);
}

// A connection to the control socket that says nothing; -1 when the
// socket takes no more (non-blocking: a full backlog refuses at once).
int SilentConnection() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = svc::ControlSocketPath();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Not yet closed by the service: nothing to read, no end.
bool StillWaiting(int fd) {
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

// A child opens connections that say nothing and keeps them until the test
// is done; it exits 0 when all of them (or, with newest, its last one) were
// still waiting then. The real request is answered in between.
int ChildHoldingConnections(int count, bool newest, const std::function<void()>& meanwhile) {
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0)
        return -1;
    auto child = std::async(std::launch::async, [&] {
        return testing_support::RunAsNobody([&] {
            std::vector<int> connections;
            for (int i = 0; i < count; ++i)
                if (int fd = SilentConnection(); fd >= 0)
                    connections.push_back(fd);
            char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(done[0], &byte, 1);
            if (connections.empty())
                return 3;
            if (newest)
                return StillWaiting(connections.back()) ? 0 : 1;
            for (int fd : connections)
                if (!StillWaiting(fd))
                    return 2;
            return 0;
        });
    });
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    meanwhile();
    (void)!::write(done[1], &byte, 1);
    int result = child.get();
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
    return result;
}

TEST_F(Dispatcher, IdleConnectionsOfAChildDelayNoRequest) {
    EXPECT_EQ(ChildHoldingConnections(5, false, [] { EXPECT_EQ(ControlService(200), 0); }), 0)
        << "the request was answered while the idle connections still waited their turn";
    ASSERT_EQ(Handled().size(), 1u);
    EXPECT_EQ(Handled()[0].uid, 0u);
}

TEST_F(Dispatcher, FloodOfConnectionsDoesNotBlockARequest) {
    EXPECT_EQ(ChildHoldingConnections(400, true, [] { EXPECT_EQ(ControlService(200), 0); }), 0);
    EXPECT_EQ(ControlService(svc::SERVICE_CONTROL_INTERROGATE), 0);
    EXPECT_EQ(Handled().size(), 1u);
}

TEST_F(Dispatcher, StandardCodesAreAnsweredWhileAHandlerRuns) {
    // A second dispatcher in its own sandbox, whose handler waits.
    TearDown();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread slow([&] {
        svc::RunServiceDispatcher([released](const svc::ControlRequest&) { released.wait(); });
    });
    ASSERT_TRUE(WaitUntilAnswering());
    auto waiting = std::async(std::launch::async, [] { return ControlService(161); });
    EXPECT_EQ(ControlService(svc::SERVICE_CONTROL_INTERROGATE), 0);
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(waiting.get(), 0);
    EXPECT_EQ(ControlService(svc::SERVICE_CONTROL_STOP), 0);
    slow.join();
}

TEST_F(Dispatcher, StartOfARunningServiceIsAlreadyRunning) {
    auto service = svc::OpenSCManager()->OpenService("Vigilor");
    ASSERT_TRUE(service);
    ASSERT_TRUE(service->QueryStatus());
    EXPECT_EQ(service->State(), svc::ServiceState::Running);
    EXPECT_FALSE(service->Start());
    EXPECT_EQ(svc::GetLastError(), svc::ERROR_SERVICE_ALREADY_RUNNING);
}

TEST(ServiceClient, ServiceNotInstalledCannotBeOpened) {
    testing_support::TestSandbox sandbox;
    EXPECT_TRUE(svc::OpenSCManager());
    EXPECT_FALSE(svc::OpenSCManager()->OpenService("Vigilor"));
    EXPECT_EQ(svc::GetLastError(), svc::ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST(ServiceClient, InstalledButStoppedServiceTakesNoCodes) {
    testing_support::TestSandbox sandbox;
    ASSERT_TRUE(svc::InstallService({"Vigilor", "test"}, "/bin/true"));
    auto service = svc::OpenSCManager()->OpenService("Vigilor");
    ASSERT_TRUE(service);
    ASSERT_TRUE(service->QueryStatus());
    EXPECT_EQ(service->State(), svc::ServiceState::Stopped);
    EXPECT_FALSE(service->Control(161));
    EXPECT_EQ(svc::GetLastError(), svc::ERROR_SERVICE_NOT_ACTIVE);
}

TEST(ServiceClient, OrdinaryUserMayNotStartTheService) {
    testing_support::TestSandbox sandbox;
    ASSERT_TRUE(svc::InstallService({"Vigilor", "test"}, "/bin/true"));
    EXPECT_EQ(testing_support::RunAsNobody([] {
                  auto service = svc::OpenSCManager()->OpenService("Vigilor");
                  return service && !service->Start() ? svc::GetLastError() : 0;
              }),
              svc::ERROR_ACCESS_DENIED);
}

TEST(ServiceErrorMessage, KnowsTheServiceErrorsAndNothingElse) {
    EXPECT_EQ(svc::ErrorMessage(1060),
              "The specified service does not exist as an installed service.");
    EXPECT_EQ(svc::ErrorMessage(1056), "An instance of the service is already running.");
    EXPECT_EQ(svc::ErrorMessage(5), "Access is denied.");
    EXPECT_FALSE(svc::ErrorMessage(0));
    EXPECT_FALSE(svc::ErrorMessage(99999));
}

} // namespace
