#include "foundation/core/AgentChannel.h"
#include "platform/ipc/MessageNumbers.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/notify/MessageBox.h"
#include "platform/process/Process.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/UnitFile.h"
#include "platform/sysroot/SystemRoot.h"
#include "tests/agent/AgentInstallation.h"
#include "tests/common/AsNobody.h"
#include "tests/common/FileText.h"
#include "tests/common/HeldLocks.h"
#include "tests/common/XvfbDisplay.h"
#include "tests/foundation/ChildProcess.h"
#include "tests/platform/service/ServiceClient.h"
#include "tests/service/ServiceProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

namespace svc = platform::service;
using foundation_test::kNobody;

// The environment a running process was started with, NUL-separated.
std::string EnvironmentOf(pid_t pid) {
    return testing_support::ReadFile("/proc/" + std::to_string(pid) + "/environ");
}

uid_t OwnerOf(pid_t pid) {
    struct stat st {};
    ::stat(("/proc/" + std::to_string(pid)).c_str(), &st);
    return st.st_uid;
}

void EndProgram(pid_t pid) {
    ::kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (platform::IsProcessAlive(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

platform::ipc::HWND AgentWindow() {
    return platform::ipc::FindWindow(foundation::kAgentWindowClass,
                                     foundation::kAgentWindowCaption);
}

// The session's manager, as the sandbox's login starts it: the login's
// first program, nobody's, leading a process session of its own. When told,
// it asks the agent whether the session may end (WM_QUERYENDSESSION); its
// exit code is 0 when the agent agreed, which it does for the session's
// manager only.
class SessionManager {
public:
    SessionManager() {
        int go[2], ready[2];
        if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go[1]);
            if (::setsid() < 0 || !testing_support::BecomeNobody())
                ::_exit(100);
            ::prctl(PR_SET_DUMPABLE, 1);
            char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            if (::read(go[0], &byte, 1) != 1)
                ::_exit(101);
            namespace ipc = platform::ipc;
            ::_exit(ipc::SendMessage(AgentWindow(), ipc::WM_QUERYENDSESSION, 0, 0) == 1 ? 0 : 1);
        }
        ::close(go[0]);
        ::close(ready[1]);
        go_ = go[1];
        char byte = 0;
        (void)!::read(ready[0], &byte, 1); // it leads its session from now on
        ::close(ready[0]);
    }
    ~SessionManager() {
        if (go_ >= 0)
            ::close(go_);
        ::waitpid(pid_, nullptr, 0);
    }
    int QueryEndSession() {
        char byte = 1;
        (void)!::write(go_, &byte, 1);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 102;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
};

// A child's program makes itself a session leader and asks the service for
// the agent: the agent it gets obeys the session's own manager, which the
// kernel's records name, and not the child's program.
TEST(AgentRestart, AgentAChildAskedForObeysTheSessionsManagerNotTheChild) {
    agent_testing::AgentInstallation install;
    install.AddUser({.name = "Ania", .password = "kot"});
    foundation_test::CreateSharedFile(install.BoxLog());
    ASSERT_TRUE(
        svc::InstallService({"Vigilor", "test"}, testing_support::BuiltBinary("vigilorservice")));
    std::string log = install.InstallDir() + "../service.log";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv(platform::kMessageBoxLogVariable, install.BoxLog().c_str(), 1);
    service_test::ServiceProcess service(log);
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv(platform::kMessageBoxLogVariable);
    ASSERT_TRUE(service.Running());
    SessionManager manager;

    int child = testing_support::RunAsNobody([] {
        if (::setsid() < 0 || service_test::ControlService(161) != 0)
            return 2;
        platform::ipc::HWND window = AgentWindow();
        if (window == 0)
            return 3;
        namespace ipc = platform::ipc;
        bool agreed = ipc::SendMessage(window, ipc::WM_QUERYENDSESSION, 0, 0) != 0;
        ipc::SendMessage(window, ipc::WM_ENDSESSION, 1, 0);
        ipc::SendMessage(window, ipc::WM_CLOSE, 0, 0);
        return agreed ? 4 : 0;
    });

    platform::ipc::HWND window = AgentWindow();
    ASSERT_NE(window, 0u) << testing_support::ReadFile(log);
    pid_t agent = platform::ipc::GetWindowProcessId(window);
    EXPECT_EQ(child, 0) << "the child's program is not the session's manager";
    EXPECT_EQ(platform::ipc::SendMessage(
                  window, foundation::WM_FONTCHANGE,
                  foundation::MAKELONG(foundation::AgentRequest, foundation::acHandshake), 0),
              foundation::AgentReplyHandled)
        << "the agent still serves";
    EXPECT_TRUE(platform::IsProcessAlive(agent));
    EXPECT_EQ(manager.QueryEndSession(), 0) << "the session's manager is obeyed";
    EndProgram(agent);
}

// The tray agent started by a user without rights: it asks the service and
// ends; the service starts it again as root in that user's session, where it
// passes its rights check, opens its window and logs the session's user in.
TEST(AgentRestart, AgentStartedWithoutRightsRunsAgainAsRootInTheUsersSession) {
    agent_testing::AgentInstallation install;
    install.AddUser({.name = "Ania", .password = "kot"});
    foundation_test::CreateSharedFile(install.BoxLog());
    ASSERT_TRUE(
        svc::InstallService({"Vigilor", "test"}, testing_support::BuiltBinary("vigilorservice")));
    std::string log = install.InstallDir() + "../service.log";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv(platform::kMessageBoxLogVariable, install.BoxLog().c_str(), 1);
    service_test::ServiceProcess service(log);
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv(platform::kMessageBoxLogVariable);
    ASSERT_TRUE(service.Running());

    std::string runtime = install.InstallDir() + "../xdg";
    auto requester = foundation_test::RunChild(
        install.InstallDir() + "vigilortray", {}, kNobody,
        {{"LOGNAME", "ania"}, {"XDG_RUNTIME_DIR", runtime}, {"QT_QPA_PLATFORM", "offscreen"}});

    EXPECT_EQ(requester.exitCode, 0) << "the agent without rights ends";
    platform::ipc::HWND window =
        platform::ipc::FindWindow(foundation::kAgentWindowClass, foundation::kAgentWindowCaption);
    ASSERT_NE(window, 0u) << testing_support::ReadFile(log) << "\nboxes:\n"
                          << testing_support::ReadFile(install.BoxLog());
    pid_t agent = platform::ipc::GetWindowProcessId(window);
    EXPECT_EQ(OwnerOf(agent), 0u);
    std::string environment = EnvironmentOf(agent);
    EXPECT_NE(environment.find(std::string("RunFromService=True") + '\0'), std::string::npos);
    EXPECT_EQ(environment.find("LOGNAME=ania"), std::string::npos);
    EXPECT_NE(environment.find(std::string("VIGILOR_SESSION_UID=65534") + '\0'), std::string::npos);
    EXPECT_NE(environment.find(std::string("LOGNAME=nobody") + '\0'), std::string::npos);
    EXPECT_NE(testing_support::ReadFile(log).find("control code 161 from uid 65534"),
              std::string::npos);
    EXPECT_TRUE(platform::ReadCapturedMessageBoxes(install.BoxLog()).empty());
    EndProgram(agent);
}

// A child holds the lock file of the agent's name in the session's shared
// folder: the agent the service starts as root keeps its lock in root's own
// folder and runs.
TEST(AgentRestart, ALockAChildHoldsKeepsNoAgentFromStarting) {
    agent_testing::AgentInstallation install;
    install.AddUser({.name = "Ania", .password = "kot"});
    ASSERT_TRUE(
        svc::InstallService({"Vigilor", "test"}, testing_support::BuiltBinary("vigilorservice")));
    std::string log = install.InstallDir() + "../service.log";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    service_test::ServiceProcess service(log);
    ::unsetenv("QT_QPA_PLATFORM");
    ASSERT_TRUE(service.Running());
    testing_support::LocksHeldByNobody child({platform::SessionRuntimeDir() + "VigilorTray.lock"});
    ASSERT_TRUE(child.Held());

    auto requester = foundation_test::RunChild(install.InstallDir() + "vigilortray", {}, kNobody,
                                               {{"QT_QPA_PLATFORM", "offscreen"}});

    EXPECT_EQ(requester.exitCode, 0);
    platform::ipc::HWND window = AgentWindow();
    ASSERT_NE(window, 0u) << testing_support::ReadFile(log);
    EndProgram(platform::ipc::GetWindowProcessId(window));
}

// The same on a real display, with the service started as systemd starts it
// (no QT_QPA_PLATFORM) and a child whose session bus address runs a script
// of its own: the root agent takes none of it. The script may run as the
// child (the child's own requester uses its bus), never as root.
TEST(AgentRestart, RootAgentOnARealDisplayRunsNothingOfTheChildsBus) {
    agent_testing::AgentInstallation install;
    install.AddUser({.name = "Ania", .password = "kot"});
    foundation_test::CreateSharedFile(install.BoxLog());
    ASSERT_TRUE(
        svc::InstallService({"Vigilor", "test"}, testing_support::BuiltBinary("vigilorservice")));
    testing_support::XvfbDisplay display;
    ASSERT_FALSE(display.Display().empty());
    std::string log = install.InstallDir() + "../service.log";
    std::string ran = install.InstallDir() + "../script-ran";
    foundation_test::CreateSharedFile(ran);
    std::string script = install.InstallDir() + "../bus.sh";
    std::ofstream(script) << "#!/bin/sh\nid -u >> " << ran << "\n";
    ::chmod(script.c_str(), 0755);
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    std::string savedPlatform = platformName ? platformName : "";
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv(platform::kMessageBoxLogVariable, install.BoxLog().c_str(), 1);
    service_test::ServiceProcess service(log);
    ::unsetenv(platform::kMessageBoxLogVariable);
    if (platformName)
        ::setenv("QT_QPA_PLATFORM", savedPlatform.c_str(), 1);
    ASSERT_TRUE(service.Running());

    auto requester =
        foundation_test::RunChild(install.InstallDir() + "vigilortray", {}, kNobody,
                                  {{"DISPLAY", display.Display()},
                                   {"QT_QPA_PLATFORM", "xcb"},
                                   {"DBUS_SESSION_BUS_ADDRESS", "unixexec:path=" + script},
                                   {"XDG_RUNTIME_DIR", install.InstallDir() + "../xdg"}});

    EXPECT_EQ(requester.exitCode, 0) << "the agent without rights ends";
    platform::ipc::HWND window =
        platform::ipc::FindWindow(foundation::kAgentWindowClass, foundation::kAgentWindowCaption);
    ASSERT_NE(window, 0u) << testing_support::ReadFile(log) << "\nboxes:\n"
                          << testing_support::ReadFile(install.BoxLog());
    pid_t agent = platform::ipc::GetWindowProcessId(window);
    EXPECT_EQ(OwnerOf(agent), 0u);
    std::string environment = EnvironmentOf(agent);
    EXPECT_NE(environment.find("DISPLAY=" + display.Display() + '\0'), std::string::npos);
    EXPECT_NE(environment.find(std::string("DBUS_SESSION_BUS_ADDRESS=disabled:") + '\0'),
              std::string::npos);
    EXPECT_EQ(environment.find("QT_QPA_PLATFORM"), std::string::npos);
    EndProgram(agent);
    std::string runs = testing_support::ReadFile(ran);
    EXPECT_EQ(("\n" + runs).find("\n0\n"), std::string::npos) << "root ran the script:\n" << runs;
}

} // namespace
