#include "foundation/core/ReplaceAtRestart.h"
#include "platform/ipc/MessageNumbers.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/notify/MessageBox.h"
#include "platform/process/Process.h"
#include "platform/process/SessionUserStart.h"
#include "platform/registry/RegistryKey.h"
#include "platform/service/ControlProtocol.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/UnitFile.h"
#include "platform/sysroot/SystemRoot.h"
#include "tests/common/AsNobody.h"
#include "tests/common/FileText.h"
#include "tests/common/ScopedPathPrefix.h"
#include "tests/common/TestSandbox.h"
#include "tests/common/XvfbDisplay.h"
#include "tests/foundation/ChildProcess.h"
#include "tests/service/ServiceProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace svc = platform::service;
using foundation_test::kNobody;
using foundation_test::RunChild;
using service_test::ControlService;
using service_test::ServiceProcess;
using testing_support::ReadFile;

constexpr const char* kReportVariable = "VIGILOR_PROBE_REPORT";

// An installation whose programs are the probe under the table's names, the
// service installed for it, and files where the probe, the service's log
// and the boxes of every process end up.
class ServiceRestart : public ::testing::Test {
protected:
    void SetUp() override {
        report_ = sandbox_.Root() + "/report.txt";
        log_ = sandbox_.Root() + "/service.log";
        boxes_ = sandbox_.Root() + "/boxes.log";
        foundation_test::CreateSharedFile(boxes_);
        ::setenv(kReportVariable, report_.c_str(), 1);
        ::setenv(platform::kMessageBoxLogVariable, boxes_.c_str(), 1);
        for (const char* name : {"vigilortray", "xupdatew"})
            InstallProbeAs(name);
        platform::RegistryKey::Open(platform::Hive::LocalMachine, "\\SOFTWARE\\Quillmoor\\Vigilor1",
                                    platform::Access::ReadWrite, true)
            .WriteString("VigilorPath", sandbox_.InstallDir());
        ASSERT_TRUE(svc::InstallService({"Vigilor", "test"},
                                        testing_support::BuiltBinary("vigilorservice")));
    }
    void TearDown() override {
        ::unsetenv(kReportVariable);
        ::unsetenv(platform::kMessageBoxLogVariable);
    }

    void InstallProbeAs(const std::string& name) {
        fs::copy_file(testing_support::BuiltBinary("service_test_probe"),
                      sandbox_.InstallDir() + name, fs::copy_options::overwrite_existing);
        ::chmod((sandbox_.InstallDir() + name).c_str(), 0755);
    }
    std::string Report() const { return ReadFile(report_); }
    // The login the sandbox runs in, which its children as nobody inherit.
    static std::string SandboxSession() { return std::getenv(platform::kSessionVariable); }
    std::string Log() const { return ReadFile(log_); }
    std::vector<platform::CapturedMessageBox> Boxes() const {
        return platform::ReadCapturedMessageBoxes(boxes_);
    }

    testing_support::TestSandbox sandbox_;
    std::string report_, log_, boxes_;
};

TEST_F(ServiceRestart, ProgramWithoutRightsEndsAndIsStartedAgainAsRootInItsSession) {
    ServiceProcess service(log_);
    ASSERT_TRUE(service.Running());

    auto requester =
        RunChild(sandbox_.InstallDir() + "vigilortray", {}, kNobody,
                 {{"VIGILOR_SESSION", "desk7"}, {"DISPLAY", ":7"}, {"LOGNAME", "kid"}});

    EXPECT_EQ(requester.exitCode, 1) << "the requester ends after its request";
    EXPECT_TRUE(Report().starts_with("uid=0 RunFromService=True VIGILOR_SESSION=" +
                                     SandboxSession() + " DISPLAY=- LOGNAME=nobody "))
        << "the session is the requester's login and the login name its uid's, not what it set; "
           "a display that nothing serves is not passed on\n"
        << Report();
    EXPECT_NE(Log().find("control code 161 from uid 65534"), std::string::npos) << Log();
    EXPECT_TRUE(Boxes().empty());
}

// The child's environment is the child's program: a session bus address that
// runs a script of the child's, its own runtime folder and Wayland display.
// Root's program, started by a service with a clean environment, gets none
// of them and joins no session bus at all; the child's display (a real X
// server of root's) reaches it with a copy of the child's X authority in
// root's own folder. The child's desktop variables are kept there for the
// programs root starts as the child.
TEST_F(ServiceRestart, RootProgramTakesNoneOfTheChildsBusButItsCheckedDisplay) {
    testing_support::XvfbDisplay display;
    ASSERT_FALSE(display.Display().empty());
    std::string kid = sandbox_.Root() + "/kid";
    fs::create_directories(kid);
    ::chown(kid.c_str(), kNobody, kNobody);
    ::chmod(sandbox_.Root().c_str(), 0755);
    std::string ran = kid + "/script-ran";
    std::string script = kid + "/bus.sh";
    std::ofstream(script) << "#!/bin/sh\nid -u >> " << ran << "\n";
    ::chmod(script.c_str(), 0755);
    std::string authority = kid + "/.Xauthority";
    std::ofstream(authority) << "child's cookie";
    ::chown(authority.c_str(), kNobody, kNobody);
    ::chmod(authority.c_str(), 0600);
    ::chmod(kid.c_str(), 0700);

    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::string savedPlatform = platform ? platform : "";
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("VIGILOR_PROBE_BUS", "1", 1);
    ServiceProcess service(log_);
    ::unsetenv("VIGILOR_PROBE_BUS");
    if (platform)
        ::setenv("QT_QPA_PLATFORM", savedPlatform.c_str(), 1);
    ASSERT_TRUE(service.Running());

    std::string bus = "unixexec:path=" + script;
    auto requester = RunChild(sandbox_.InstallDir() + "vigilortray", {}, kNobody,
                              {{"DISPLAY", display.Display()},
                               {"XAUTHORITY", authority},
                               {"DBUS_SESSION_BUS_ADDRESS", bus},
                               {"XDG_RUNTIME_DIR", kid},
                               {"WAYLAND_DISPLAY", "wayland-kid"},
                               {"XDG_CONFIG_HOME", kid + "/config"}});

    EXPECT_EQ(requester.exitCode, 1);
    std::string rootFolder = platform::SystemPath("/run/vigilor/" + SandboxSession() + "/private");
    EXPECT_EQ(Report(), "uid=0 RunFromService=True VIGILOR_SESSION=" + SandboxSession() +
                            " DISPLAY=" + display.Display() + " LOGNAME=nobody XAUTHORITY=" +
                            rootFolder + "/Xauthority XDG_RUNTIME_DIR=" + rootFolder +
                            " WAYLAND_DISPLAY=- DBUS_SESSION_BUS_ADDRESS=disabled: bus=refused\n");
    EXPECT_FALSE(fs::exists(ran)) << ReadFile(ran);
    EXPECT_EQ(ReadFile(rootFolder + "/Xauthority"), "child's cookie");
    platform::EnvironmentAdditions kept = platform::ReadUserEnvironment(rootFolder + "/", kNobody);
    platform::EnvironmentAdditions expected{
        {"DISPLAY", display.Display()},     {"XAUTHORITY", authority},
        {"DBUS_SESSION_BUS_ADDRESS", bus},  {"XDG_RUNTIME_DIR", kid},
        {"WAYLAND_DISPLAY", "wayland-kid"}, {"XDG_CONFIG_HOME", kid + "/config"}};
    std::sort(kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    EXPECT_TRUE(platform::ReadUserEnvironment(rootFolder + "/", 0).empty());
}

// The sandbox's session is a login of nobody: a program of another user in it
// (a child's program in the parent's desktop, here the other way round) gets
// nothing started there.
TEST_F(ServiceRestart, ProgramOfAnotherUserThanTheLoginsGetsNothingStarted) {
    constexpr uid_t kDaemon = 1;
    ServiceProcess service(log_);
    ASSERT_TRUE(service.Running());

    auto other = RunChild(sandbox_.InstallDir() + "vigilortray", {}, kDaemon,
                          {{"VIGILOR_SESSION", "desk7"}});

    EXPECT_EQ(other.exitCode, 1) << "the requester ends after its request";
    EXPECT_EQ(Report(), "") << "nothing started";
    EXPECT_NE(Log().find("session " + SandboxSession() +
                         " belongs to uid 65534, not to the requester's uid 1"),
              std::string::npos)
        << Log();
    EXPECT_FALSE(fs::exists(sandbox_.Root() + "/run/vigilor/desk7"));
}

// The wait for the started program is over when its window is registered in
// the requester's session, not when the wait's 30 s bound runs out. A session
// the requester names is neither used nor made.
TEST_F(ServiceRestart, RequestReturnsOnceTheProgramShowsItsWindowInTheRequestersSession) {
    ::setenv("VIGILOR_PROBE_WINDOW", "1", 1);
    ServiceProcess service(log_);
    ::unsetenv("VIGILOR_PROBE_WINDOW");
    ASSERT_TRUE(service.Running());

    auto asked = std::chrono::steady_clock::now();
    auto requester = RunChild(sandbox_.InstallDir() + "vigilortray", {}, kNobody,
                              {{"VIGILOR_SESSION", "desk8"}});
    auto waited = std::chrono::steady_clock::now() - asked;

    EXPECT_EQ(requester.exitCode, 1);
    EXPECT_LT(waited, std::chrono::seconds(15));
    platform::ipc::HWND window = platform::ipc::FindWindow("TProbe", std::nullopt);
    EXPECT_NE(window, 0u) << "the window is in the requester's session";
    pid_t probe = platform::ipc::GetWindowProcessId(window);
    platform::ipc::PostMessage(window, platform::ipc::WM_CLOSE, 0, 0);
    EXPECT_NE(Report().find("VIGILOR_SESSION=" + SandboxSession()), std::string::npos);
    EXPECT_FALSE(fs::exists(sandbox_.Root() + "/run/vigilor/desk8"));
    EXPECT_TRUE(foundation_test::WaitForText(log_, "vigilortray: started"));
    for (int i = 0; i < 500 && probe > 0 && platform::IsProcessAlive(probe); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(ServiceRestart, EveryProgramCodeStartsItsOwnProgram) {
    ServiceProcess service(log_);
    ASSERT_TRUE(service.Running());
    EXPECT_EQ(ControlService(164), 0);
    EXPECT_NE(Log().find("starting " + sandbox_.InstallDir() + "xupdatew"), std::string::npos);
    EXPECT_NE(Report().find("uid=0 RunFromService=True"), std::string::npos);
}

class CodesOutsideTheTable : public ServiceRestart,
                             public ::testing::WithParamInterface<unsigned> {};

TEST_P(CodesOutsideTheTable, StartNothing) {
    ServiceProcess service(log_);
    ASSERT_TRUE(service.Running());

    EXPECT_EQ(ControlService(GetParam()), 0) << "delivered";
    EXPECT_EQ(Report(), "");
    EXPECT_NE(Log().find("control code " + std::to_string(GetParam()) + " from uid 0"),
              std::string::npos);
    EXPECT_EQ(Log().find("starting"), std::string::npos);

    EXPECT_EQ(ControlService(161), 0);
    EXPECT_NE(Report().find("uid=0"), std::string::npos) << "the table's code does start";
}

INSTANTIATE_TEST_SUITE_P(Service, CodesOutsideTheTable, ::testing::Values(159u, 165u));

// Connects as root, then becomes nobody before it asks: the process the
// peer credentials name no longer belongs to the peer's user.
int AskAfterChangingUser(unsigned code) {
    pid_t child = ::fork();
    if (child == 0) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = svc::ControlSocketPath();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            !testing_support::BecomeNobody())
            ::_exit(100);
        ::prctl(PR_SET_DUMPABLE, 1);
        std::uint32_t status = 0;
        ::_exit(svc::WriteWord(fd, code) && svc::ReadWord(fd, status) ? static_cast<int>(status)
                                                                      : 101);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 102;
}

TEST_F(ServiceRestart, RequesterWhoseSessionCannotBeReadIsReportedAndNothingStarts) {
    ServiceProcess service(log_);
    ASSERT_TRUE(service.Running());

    EXPECT_EQ(AskAfterChangingUser(161), 0) << "delivered";

    EXPECT_EQ(Report(), "");
    auto shown = Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Vigilor - Błąd wewnętrzny serwisu systemowego");
    EXPECT_EQ(shown[0].text, "Błąd krytyczny. Jeśli problem się powtórzy przeinstaluj program\n"
                             "lub skontaktuj się z producentem Vigilora!\nOpis błędu:"
                             "Błąd odczytu numeru aktualnej sesji(XP)");
    EXPECT_NE(Log().find(": not started"), std::string::npos);
}

TEST_F(ServiceRestart, RenamedProgramIsNotStartedAgain) {
    InstallProbeAs("vigilortray-copy");
    ServiceProcess service(log_);
    ASSERT_TRUE(service.Running());

    auto requester = RunChild(sandbox_.InstallDir() + "vigilortray-copy", {}, kNobody);

    EXPECT_EQ(requester.exitCode, 1);
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Log().find("control code"), std::string::npos) << "nothing was asked";
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ServiceRestart, WithoutARecordedInstallFolderNothingIsStarted) {
    platform::RegistryKey::Open(platform::Hive::LocalMachine, "\\SOFTWARE\\Quillmoor\\Vigilor1",
                                platform::Access::ReadWrite, true)
        .WriteString("VigilorPath", "");
    ServiceProcess service(log_);
    ASSERT_TRUE(service.Running());
    // From the install folder itself, as PATH or the current folder would offer it.
    testing_support::ScopedPathPrefix path(sandbox_.InstallDir());

    EXPECT_EQ(ControlService(161), 0);
    EXPECT_EQ(Report(), "");
    EXPECT_NE(Log().find("no install folder recorded"), std::string::npos) << Log();
}

TEST_F(ServiceRestart, StoppedServiceIsStartedByRootFromItsUnit) {
    auto handle = svc::OpenSCManager()->OpenService("Vigilor");
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->Start());
    ASSERT_TRUE(service_test::WaitUntilAnswering());
    EXPECT_EQ(ControlService(161), 0);
    EXPECT_NE(Report().find("uid=0 RunFromService=True"), std::string::npos);
    EXPECT_EQ(ControlService(svc::SERVICE_CONTROL_STOP), 0);
}

TEST_F(ServiceRestart, SecondServiceEndsWithABoxAndLeavesTheFirstServing) {
    ServiceProcess service(log_);
    ASSERT_TRUE(service.Running());

    EXPECT_EQ(RunChild(testing_support::BuiltBinary("vigilorservice"), {}).exitCode, 1);

    auto shown = Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Vigilor - Błąd wewnętrzny serwisu systemowego");
    EXPECT_NE(shown[0].text.find("Win32Error Funkcja: flock\nkod: 11\n"), std::string::npos);
    EXPECT_EQ(ControlService(161), 0);
    EXPECT_NE(Report().find("uid=0"), std::string::npos);
}

TEST_F(ServiceRestart, StopEndsTheServiceWithExitCodeZero) {
    ServiceProcess service(log_);
    ASSERT_TRUE(service.Running());
    EXPECT_EQ(service.Stop(), 0);
    EXPECT_EQ(ControlService(161), svc::ERROR_SERVICE_NOT_ACTIVE);
}

TEST_F(ServiceRestart, PendingReplacementsAreAppliedBeforeTheServiceServes) {
    std::string folder = sandbox_.InstallDir();
    std::ofstream(folder + "target") << "old";
    std::ofstream(folder + "target.new") << "new";
    std::ofstream(folder + "gone") << "x";
    std::ofstream(folder + "gone.new") << "y";
    foundation::RestartReplace(folder + "target.new", folder + "target");
    foundation::RestartReplace(folder + "gone.new", folder + "gone");
    fs::remove(folder + "gone.new");

    ServiceProcess service(log_);
    ASSERT_TRUE(service.Running());

    EXPECT_EQ(ReadFile(folder + "target"), "new");
    EXPECT_FALSE(fs::exists(folder + "target.new"));
    EXPECT_EQ(ReadFile(folder + "gone"), "x") << "a missing source leaves the target whole";
    EXPECT_NE(Log().find("replace " + folder + "target by " + folder + "target.new: done"),
              std::string::npos)
        << Log();
    EXPECT_NE(Log().find("replace " + folder + "gone by " + folder + "gone.new: not done"),
              std::string::npos);
    EXPECT_TRUE(foundation::ReadPendingReplacements().empty());
}

} // namespace
