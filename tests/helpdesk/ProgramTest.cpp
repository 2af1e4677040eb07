// The program "scrollbinder" started as a process: registration of the
// automation server, and the database its command line names.
#include "helpdesk/core/AutomationRegistration.h"
#include "platform/notify/MessageBox.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/foundation/ChildProcess.h"
#include "tests/helpdesk/HelpFixture.h"

#include <filesystem>
#include <fstream>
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
    EXPECT_NE(helpdesk_test::ReadWholeFile(file).find("Exec=" + BuiltBinary("scrollbinder") +
                                                      " -AUTOMATION\n"),
              std::string::npos);
    EXPECT_EQ(Run({"-UNREGSERVER"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(Program, AMissingOrForeignFileIsReportedAndLeftAlone) {
    std::string missing = sandbox_.Root() + "/brak.sbd";
    EXPECT_EQ(Run({missing}).exitCode, 0);
    std::string foreign = sandbox_.Root() + "/obcy plik.sbd";
    std::ofstream(foreign) << std::string(2048, 'x');
    EXPECT_EQ(Run({"/e", foreign}).exitCode, 0);
    EXPECT_EQ(helpdesk_test::ReadWholeFile(foreign), std::string(2048, 'x'));
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "File: " + missing + " Not found !");
    EXPECT_NE(boxes[1].text.find(foreign), std::string::npos) << boxes[1].text;
    EXPECT_NE(boxes[1].text.find("cannot be opened as a help database"), std::string::npos)
        << boxes[1].text;
}

TEST_F(Program, AHelpDatabaseOpensWithTheInstallationPassword) {
    std::string file = sandbox_.Root() + "/vigilor.sbd";
    auto password = platform::ReadInstallSecret("HelpDatabasePassword");
    ASSERT_TRUE(password);
    helpdesk::CreateHelpDatabase(file, *password);
    auto storedSettings = [] {
        return platform::RegistryKey::Open(platform::Hive::CurrentUser,
                                           "\\SOFTWARE\\Quillmoor\\SBk1", platform::Access::Read,
                                           false)
            .ReadBinary("AppSettings");
    };
    EXPECT_EQ(Run({"/e", file}).exitCode, 0);
    EXPECT_EQ(storedSettings(), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1}))
        << "a developer start opens in the edit layout";
    EXPECT_EQ(Run({file}).exitCode, 0);
    EXPECT_EQ(storedSettings(), (std::vector<std::uint8_t>{1, 0, 1, 1, 1, 1}))
        << "a start without /e stores the view layout";
    // Started for a client with no session bus to serve on: reported, ended.
    EXPECT_EQ(RunChild(BuiltBinary("scrollbinder"), {"-Embedding"}, 0,
                       {{"QT_QPA_PLATFORM", "offscreen"},
                        {platform::kMessageBoxLogVariable, boxes_},
                        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + sandbox_.Root() + "/no-bus"}})
                  .exitCode,
              1);
    EXPECT_TRUE(Boxes().empty());

    std::string other = sandbox_.Root() + "/inny.sbd";
    helpdesk::CreateHelpDatabase(other, "inne-haslo");
    EXPECT_EQ(Run({other}).exitCode, 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].text.find("wrong database password"), std::string::npos)
        << Boxes()[0].text;
}

} // namespace
