// The real console program: its start in an installation, and a second
// console that raises the running one's window and ends.
#include "console/core/ui/TVigilorApp.h"
#include "foundation/core/Settings.h"
#include "foundation/core/SharedBlock.h"
#include "platform/ipc/MessageNumbers.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/process/Process.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/TestSandbox.h"
#include "tests/platform/db/DbTestSupport.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>

namespace {

const platform::EnvironmentAdditions kOffscreen{{"QT_QPA_PLATFORM", "offscreen"}};

// The console program copied into a sandboxed installation folder with the
// shipped database and its secret.
class ConsoleProgramTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(sandbox.InstallDir() + "DB");
        std::filesystem::copy_file(std::string(VIGILOR_SHIPPED_DB) + "/vigilor.db",
                                   sandbox.InstallDir() + "DB/vigilor.db");
        platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSecretsKey,
                                    platform::Access::ReadWrite, true,
                                    platform::KeyVisibility::RootOnly)
            .WriteString("DatabasePassword", db_test::TestPassword());
        std::filesystem::copy_file(testing_support::BuiltBinary("vigilor"), Console());
    }
    std::string Console() const { return sandbox.InstallDir() + "vigilor"; }

    testing_support::TestSandbox sandbox;
};

bool InstallPathWritten() {
    return platform::RegistryKey::KeyExists(platform::Hive::LocalMachine, platform::kVigilorKey) &&
           platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kVigilorKey,
                                       platform::Access::Read, false)
               .ReadString("VigilorPath")
               .has_value();
}

// A parent logged in through the agent: the console opens its main window
// without a login and ends when that window is closed.
TEST_F(ConsoleProgramTest, StartsWithItsDataModuleShowsTheMainWindowAndEndsWithIt) {
    foundation::TSettings settings(sandbox.InstallDir() + foundation::kSettingsFileName);
    settings.Record.FFirstStart = true;
    settings.Save();
    foundation::OpenSharedBlock();
    foundation::Shared()->FIsParent = true;
    const auto pid = platform::StartProgram(Console(), {}, kOffscreen);
    ASSERT_TRUE(pid);

    platform::ipc::HWND window = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (window == 0 && std::chrono::steady_clock::now() < deadline &&
           platform::IsProcessAlive(*pid)) {
        window = platform::ipc::FindWindow(std::string(console::kConsoleWindowClass),
                                           std::string(console::kConsoleWindowCaption));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(window, 0u) << "the main window was registered";
    EXPECT_TRUE(platform::IsProcessAlive(*pid)) << "the console runs while its window is open";
    ASSERT_TRUE(platform::ipc::PostMessage(window, platform::ipc::WM_CLOSE, 0, 0));
    EXPECT_EQ(platform::WaitForProgram(*pid, 30000), 0);
    EXPECT_TRUE(InstallPathWritten());
    settings.Load();
    EXPECT_FALSE(settings.Record.FFirstStart); // registered once, saved
    foundation::CloseSharedBlock();
}

TEST_F(ConsoleProgramTest, SecondConsoleRaisesTheRunningOneAndEnds) {
    // This process plays the running console: the instance and its window.
    platform::ipc::NamedMutex instance("Vigilor", platform::NameScope::Root);
    ASSERT_TRUE(instance.TryLock());
    int activations = 0;
    const platform::ipc::HWND window =
        platform::ipc::CreateWindow(console::kConsoleWindowClass, console::kConsoleWindowCaption, 0,
                                    [&activations](platform::ipc::HWND, std::uint32_t msg,
                                                   std::uint32_t, std::int32_t) -> std::int32_t {
                                        if (msg == platform::ipc::WM_ACTIVATE)
                                            ++activations;
                                        return 0;
                                    });
    ASSERT_NE(window, 0u);

    const auto pid = platform::StartProgram(Console(), {}, kOffscreen);
    ASSERT_TRUE(pid);
    EXPECT_EQ(platform::WaitForProgram(*pid, 30000), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (activations == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd pending{platform::ipc::MessageFd(), POLLIN, 0};
        ::poll(&pending, 1, 100);
        platform::ipc::ProcessMessages();
    }
    EXPECT_EQ(activations, 1);
    EXPECT_FALSE(InstallPathWritten()); // the second console made no data module
    platform::ipc::DestroyWindow(window);
}

} // namespace
