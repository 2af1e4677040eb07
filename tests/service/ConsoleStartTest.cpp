// The real console as the service starts it for a requester: its first run
// (no parent's account yet) is an administrator's only, and a lock a child
// holds in the session's shared folder does not keep root's console from
// starting.
#include "console/core/ParentLogin.h"
#include "platform/notify/MessageBox.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "platform/service/UnitFile.h"
#include "platform/sysroot/SystemRoot.h"
#include "tests/common/FileText.h"
#include "tests/common/HeldLocks.h"
#include "tests/common/TestSandbox.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/XvfbDisplay.h"
#include "tests/foundation/ChildProcess.h"
#include "tests/platform/db/DbTestSupport.h"
#include "tests/service/ServiceProcess.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using foundation_test::kNobody;

// The running processes of a program file.
std::vector<pid_t> ProcessesOf(const std::string& program) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe == program)
            found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
}

// Whether a window of that exact title is shown on the display.
bool WindowShown(const std::string& display, const std::string& title) {
    std::string command = "DISPLAY=" + display + " xdotool search --onlyvisible --name '^" + title +
                          "$' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// An installation with the real console and the shipped database, which has
// no parent's account, and the service running for it; boxes go to a file.
class ConsoleStart : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(sandbox_.InstallDir() + "DB");
        fs::copy_file(std::string(VIGILOR_SHIPPED_DB) + "/vigilor.db",
                      sandbox_.InstallDir() + "DB/vigilor.db");
        platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSecretsKey,
                                    platform::Access::ReadWrite, true,
                                    platform::KeyVisibility::RootOnly)
            .WriteString("DatabasePassword", db_test::TestPassword());
        platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kVigilorKey,
                                    platform::Access::ReadWrite, true)
            .WriteString("VigilorPath", sandbox_.InstallDir());
        fs::copy_file(testing_support::BuiltBinary("vigilor"), Console());
        boxes_ = sandbox_.Root() + "/boxes.log";
        foundation_test::CreateSharedFile(boxes_);
        ASSERT_TRUE(platform::service::InstallService(
            {"Vigilor", "test"}, testing_support::BuiltBinary("vigilorservice")));
    }
    // The service, as systemd starts it, with root's programs showing their
    // windows on the platform given (on the display for xcb).
    bool StartService(const std::string& platformName) {
        if (display_.Display().empty())
            return false;
        ::setenv("DISPLAY", display_.Display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", platformName.c_str(), 1);
        ::setenv(platform::kMessageBoxLogVariable, boxes_.c_str(), 1);
        service_ = std::make_unique<service_test::ServiceProcess>(sandbox_.Root() + "/service.log");
        ::unsetenv("DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv(platform::kMessageBoxLogVariable);
        return service_->Running();
    }
    void TearDown() override {
        for (pid_t console : ProcessesOf(Console()))
            ::kill(console, SIGKILL);
        service_.reset();
    }

    std::string Console() const { return sandbox_.InstallDir() + "vigilor"; }
    std::vector<platform::CapturedMessageBox> Boxes() const {
        return platform::ReadCapturedMessageBoxes(boxes_);
    }

    testing_support::TestSandbox sandbox_;
    testing_support::XvfbDisplay display_{"1024x768x24"};
    std::string boxes_;
    std::unique_ptr<service_test::ServiceProcess> service_;
};

const char* const kWelcomeTitle = "Witamy w programie Vigilor";
const platform::CapturedMessageBox kRefusal{console::kFirstRunRefusedCaption,
                                            console::kFirstRunRefusedText};

// The child opens the console from the menu: its copy without rights asks
// the service, whose root console refuses the first run and ends.
TEST_F(ConsoleStart, FirstRunIsRefusedToAChild) {
    ASSERT_TRUE(StartService("offscreen"));
    auto child =
        foundation_test::RunChild(Console(), {}, kNobody, {{"QT_QPA_PLATFORM", "offscreen"}});

    EXPECT_EQ(child.exitCode, 0) << "the copy without rights ends after its request";
    EXPECT_TRUE(
        testing_support::WaitUntil([&] { return !Boxes().empty(); }, std::chrono::seconds(30)))
        << testing_support::ReadFile(sandbox_.Root() + "/service.log");
    EXPECT_EQ(Boxes(), std::vector<platform::CapturedMessageBox>{kRefusal});
    EXPECT_TRUE(testing_support::WaitUntil([&] { return ProcessesOf(Console()).empty(); },
                                           std::chrono::seconds(30)))
        << "root's console ends";
}

// An administrator (root here) gets the first run: root's console stays on
// its welcome form, whatever single-instance locks a child holds in the
// session's shared folder.
TEST_F(ConsoleStart, FirstRunIsAnAdministratorsWhateverLocksAChildHolds) {
    ASSERT_TRUE(StartService("xcb"));
    std::vector<std::string> locks;
    for (const char* name : {"Vigilor", "VigilorUpdate", "VigilorTray"})
        locks.push_back(platform::SessionRuntimeDir() + name + ".lock");
    testing_support::LocksHeldByNobody child(locks);
    ASSERT_TRUE(child.Held());

    auto root = foundation_test::RunChild(testing_support::BuiltBinary("service_test_request"),
                                          {"160"}, 0, {{"DISPLAY", display_.Display()}});

    EXPECT_EQ(root.exitCode, 0);
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] { return WindowShown(display_.Display(), kWelcomeTitle); }, std::chrono::seconds(30)))
        << "root's console shows its welcome form\n"
        << testing_support::ReadFile(sandbox_.Root() + "/service.log");
    EXPECT_EQ(ProcessesOf(Console()).size(), 1u);
    EXPECT_TRUE(Boxes().empty());
}

} // namespace
