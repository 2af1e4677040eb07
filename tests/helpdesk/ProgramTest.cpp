// The program "scrollbinder" started as a process that ends by itself: the
// registration of the automation server, and a client's start without a bus.
// Starts by hand, which stay open, are tests/helpdesk/ui/ByHandTest.cpp.
#include "foundation/core/AgentChannel.h"
#include "foundation/core/SharedBlock.h"
#include "helpdesk/core/AutomationRegistration.h"
#include "platform/notify/MessageBox.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/FileText.h"
#include "tests/foundation/AgentInstallation.h"
#include "tests/foundation/ChildProcess.h"
#include "tests/helpdesk/HelpFixture.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using foundation_test::RunChild;
using testing_support::BuiltBinary;

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        platform::InstallDefaultSettings(testing_support::SourcePath("data/settings/Settings.ini"),
                                         testing_support::SourcePath("data/settings/Secrets.ini"));
        boxes_ = sandbox_.Root() + "/boxes.log";
    }
    foundation_test::ChildResult Run(const std::vector<std::string>& args) {
        return RunChild(
            BuiltBinary("scrollbinder"), args, 0,
            {{"QT_QPA_PLATFORM", "offscreen"}, {platform::kMessageBoxLogVariable, boxes_}});
    }
    std::vector<platform::CapturedMessageBox> Boxes() {
        return platform::ReadCapturedMessageBoxes(boxes_);
    }

    testing_support::TestSandbox sandbox_;
    std::string boxes_;
};

TEST_F(Program, RegServerAndUnregServerWriteAndRemoveTheServiceFile) {
    const std::string file = helpdesk::AutomationServiceFile();
    EXPECT_EQ(Run({"/RegServer"}).exitCode, 0);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_NE(testing_support::ReadFile(file).find("Exec=" + BuiltBinary("scrollbinder") +
                                                   " -AUTOMATION\n"),
              std::string::npos);
    EXPECT_EQ(Run({"-UNREGSERVER"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(Boxes().empty());
}

// Started for a client with no session bus to serve on: reported, ended.
TEST_F(Program, AClientsStartWithoutASessionBusEnds) {
    EXPECT_EQ(RunChild(BuiltBinary("scrollbinder"), {"-Embedding"}, 0,
                       {{"QT_QPA_PLATFORM", "offscreen"},
                        {platform::kMessageBoxLogVariable, boxes_},
                        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + sandbox_.Root() + "/no-bus"}})
                  .exitCode,
              1);
    EXPECT_TRUE(Boxes().empty());
}

// The desktop entry's start, as the desktop's user, who cannot read the
// installed help: the help program asks the session's agent for it over the
// agent channel (command 20) and ends.
TEST(ProgramForTheDesktop, AsksTheSessionsAgentForTheHelpAndEnds) {
    foundation_test::AgentInstallation install;
    foundation::OpenSharedBlock();
    install.StartAgent();
    const auto asked = RunChild(BuiltBinary("scrollbinder"), {"-ASKAGENT"},
                                foundation_test::kNobody, {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(asked.exitCode, 0);
    EXPECT_NE(testing_support::ReadFile(install.AgentLog())
                  .find("cmd=" + std::to_string(foundation::acShowHelp) + " lparam=0 uid=65534"),
              std::string::npos)
        << testing_support::ReadFile(install.AgentLog());
}

} // namespace
