// The agent's "Pomoc": its help client starts the real help program on a
// private session bus, which opens the shipped help installed beside the
// programs and shows the window's topic in the view layout.
#include "agent/DataModule.h"
#include "agent/FrmLogin.h"
#include "agent/FrmMain.h"
#include "data/mkhelp/ShippedHelp.h"
#include "foundation/ui/TScrollbinder.h"
#include "platform/notify/MessageBox.h"
#include "platform/process/SessionUserStart.h"
#include "platform/registry/SystemSettings.h"
#include "platform/sysroot/SessionUser.h"
#include "platform/sysroot/SystemRoot.h"
#include "tests/agent/AgentInstallation.h"
#include "tests/common/PrivateSessionBus.h"
#include "tests/common/TestSandbox.h"
#include "tests/common/UserBusQuery.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/XvfbDisplay.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using testing_support::BuiltBinary;
using testing_support::SourcePath;

class AgentHelp : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bus_ = &testing_support::PrivateSessionBus::OfProgram(); }

    void SetUp() override {
        ASSERT_TRUE(bus_->Started());
        platform::InstallDefaultSettings(SourcePath("data/settings/Settings.ini"),
                                         SourcePath("data/settings/Secrets.ini"));
        install.AddUser({.name = "Mama", .password = "m", .parent = true});
        const std::string help = install.InstallDir() + "vigilor.sbd";
        std::filesystem::copy_file(VIGILOR_SHIPPED_HELP, help);
        client.HelpFile = QString::fromStdString(help);
        client.ServerProgram = QString::fromStdString(BuiltBinary("scrollbinder"));
    }
    void TearDown() override {
        if (qint64 pid = client.ServerProcessId(); pid > 0)
            kill(static_cast<pid_t>(pid), SIGKILL);
        client.Disconnect();
    }
    QVariant View(const char* property) {
        QDBusInterface view(client.ServerBusName(), QStringLiteral("/View"),
                            QStringLiteral("pl.quillmoor.Scrollbinder.View"));
        return view.property(property);
    }
    int ShownTopic() { return View("CurrentTopicID").toInt(); }
    // The number of the shipped topic of that code.
    static int TopicOf(const std::string& code) {
        for (const auto& topic : mkhelp::ReadHelpSource(SourcePath("data/help")))
            if (topic.Code == code)
                return topic.TopicID;
        return -1;
    }

    static testing_support::PrivateSessionBus* bus_;
    agent_testing::AgentInstallation install;
    foundation::ui::TScrollbinder client;
};

testing_support::PrivateSessionBus* AgentHelp::bus_ = nullptr;

TEST_F(AgentHelp, TheTrayMenusHelpShowsTheAgentsTopicAndExitReachesTheAgent) {
    agent::TdmMain dm(install.InstallDir());
    dm.Scrollbinder = &client;
    agent::TfrmMain form(dm, true);
    QAction* help = form.findChild<QAction*>("mmiHelp");
    ASSERT_TRUE(help->isEnabled());
    help->trigger();
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(ShownTopic(), TopicOf("idh_PodajnikSystemowy"));
    EXPECT_TRUE(View("Visible").toBool());
    EXPECT_TRUE(View("ViewLayout").toBool());
    EXPECT_EQ(View("Caption").toString(), QStringLiteral("Scroll Binder[vigilor.sbd]"));

    QSignalSpy exited(&client, &foundation::ui::TScrollbinder::Exited);
    QDBusInterface server(client.ServerBusName(), QStringLiteral("/ScrollbinderIntf"),
                          QStringLiteral("pl.quillmoor.Scrollbinder.IScrollbinderIntf"));
    server.call(QStringLiteral("Exit"));
    ASSERT_TRUE(exited.count() == 1 || exited.wait(10000));
    EXPECT_FALSE(client.Connected());
}

TEST_F(AgentHelp, TheLoginDialogsHelpShowsItsTopic) {
    agent::TdmMain dm(install.InstallDir());
    dm.Scrollbinder = &client;
    agent::TfrmMain form(dm, true);
    agent::TfrmLogin dialog(
        *dm.tblUser, [] { return false; }, nullptr, form.HelpFor("idh_TrayLogin"));
    auto* button = dialog.findChild<QPushButton*>("btnHelp");
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(ShownTopic(), TopicOf("idh_TrayLogin"));
}

// F1 anywhere in a window asks the help client for that window's topic: the
// window's help context number when it has one, else its focused control's
// code, which the help program takes to the window's topic.
TEST_F(AgentHelp, F1InAWindowShowsThatWindowsTopic) {
    agent::TdmMain dm(install.InstallDir());
    dm.Scrollbinder = &client;
    agent::TfrmMain form(dm, true);
    agent::TfrmLogin dialog(*dm.tblUser, [] { return false; }, nullptr, {});
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* password = dialog.findChild<QWidget*>("edtPassword");
    password->setFocus();
    ASSERT_EQ(foundation::ui::GetActiveControlPath(), QStringLiteral("idh_TrayLogin\\edtPassword"));
    QTest::keyClick(password, Qt::Key_F1);
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(ShownTopic(), TopicOf("idh_TrayLogin"));

    dialog.setProperty("HelpContext", TopicOf("idh_PodajnikSystemowy"));
    QTest::keyClick(password, Qt::Key_F1);
    EXPECT_EQ(ShownTopic(), TopicOf("idh_PodajnikSystemowy"));
    dialog.close();
}

// The client's help handler asks its own OnHelp first, then the handler
// installed before it; either may end the request. The handler before it
// is the application's again once the client goes.
TEST(AgentHelpHandler, ChainsToTheHandlerBeforeItAndRestoresIt) {
    std::vector<std::string> calls;
    auto& application = foundation::ui::ApplicationHelpHandler();
    application = [&](quint16, qintptr Data, bool& CallHelp) {
        calls.push_back("before " + std::to_string(Data));
        CallHelp = false;
        return true;
    };
    {
        foundation::ui::TScrollbinder client;
        client.ServerProgram = QStringLiteral("/nonexistent/scrollbinder");
        client.OnHelp = [&](quint16, qintptr Data, bool& CallHelp) {
            calls.push_back("own " + std::to_string(Data));
            CallHelp = Data != 5;
            return false;
        };
        EXPECT_FALSE(foundation::ui::RequestHelp(5));
        EXPECT_TRUE(foundation::ui::RequestHelp(7));
        EXPECT_FALSE(client.Connected()) << "the help program was not asked";
    }
    EXPECT_TRUE(foundation::ui::RequestHelp(9));
    EXPECT_EQ(calls, (std::vector<std::string>{"own 5", "own 7", "before 7", "before 9"}));
    application = nullptr;
}

TEST_F(AgentHelp, AHelpProgramThatCannotStartIsReportedAndTheMenuGoesOn) {
    const std::string boxes = install.InstallDir() + "boxes.log";
    qputenv(platform::kMessageBoxLogVariable, QByteArray::fromStdString(boxes));
    client.ServerProgram = QString::fromStdString(install.InstallDir() + "brak");
    agent::TdmMain dm(install.InstallDir());
    dm.Scrollbinder = &client;
    agent::TfrmMain form(dm, true);
    form.findChild<QAction*>("mmiHelp")->trigger();
    qunsetenv(platform::kMessageBoxLogVariable);
    auto shown = platform::ReadCapturedMessageBoxes(boxes);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("Nie można uruchomić programu pomocy"), std::string::npos);
    EXPECT_FALSE(client.Connected());
}

TEST_F(AgentHelp, WithoutAHelpClientHelpIsDisabled) {
    agent::TdmMain dm(install.InstallDir());
    agent::TfrmMain form(dm, true);
    EXPECT_FALSE(form.findChild<QAction*>("mmiHelp")->isEnabled());
    agent::TfrmLogin dialog(
        *dm.tblUser, [] { return false; }, nullptr, form.HelpFor("x"));
    EXPECT_FALSE(dialog.findChild<QPushButton*>("btnHelp")->isEnabled());
}

// The agent as the service starts it in an ordinary user's session: root,
// with no session bus of its own, on a real display whose session bus
// belongs to the user and refuses root. "Pomoc" opens the topic there all
// the same, in a help program of the user's.
class AgentHelpInAUsersSession : public AgentHelp {
protected:
    static constexpr uid_t kNobody = 65534;
    void SetUp() override {
        AgentHelp::SetUp();
        ASSERT_FALSE(display_.Display().empty());
        ASSERT_TRUE(userBus_->Started());
        ::setenv(platform::kSessionVariable, "agent-desk", 1);
        ::setenv(platform::kSessionUidVariable, std::to_string(kNobody).c_str(), 1);
        std::string config = install.InstallDir() + "kid-config";
        std::filesystem::create_directories(config);
        ::chown(config.c_str(), kNobody, kNobody);
        ASSERT_TRUE(platform::WriteUserEnvironment(
            platform::SessionPrivateDir(), kNobody,
            {{"DISPLAY", display_.Display()},
             {"DBUS_SESSION_BUS_ADDRESS", userBus_->Address().toStdString()},
             {"XDG_CONFIG_HOME", config}}));
    }
    void TearDown() override {
        long pid = testing_support::LastNumber(
            testing_support::BusCall(userBus_->Address(), "GetConnectionUnixProcessID"));
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        ::unsetenv(platform::kSessionVariable);
        ::unsetenv(platform::kSessionUidVariable);
        AgentHelp::TearDown();
    }
    std::string UserShownTopic() {
        return testing_support::BusProperty(userBus_->Address(), "CurrentTopicID");
    }

    testing_support::XvfbDisplay display_;
    std::unique_ptr<testing_support::PrivateSessionBus> userBus_ =
        testing_support::PrivateSessionBus::OwnedBy(kNobody);
};

TEST_F(AgentHelpInAUsersSession, TheLoginDialogsHelpOpensTheTopicOnTheUsersBus) {
    agent::TdmMain dm(install.InstallDir());
    dm.Scrollbinder = &client;
    agent::TfrmMain form(dm, true);
    agent::TfrmLogin dialog(
        *dm.tblUser, [] { return false; }, nullptr, form.HelpFor("idh_TrayLogin"));
    dialog.findChild<QPushButton*>("btnHelp")->click();
    const std::string topic = "int32 " + std::to_string(TopicOf("idh_TrayLogin"));
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] { return UserShownTopic().find(topic) != std::string::npos; },
        testing_support::kHelpProcessStart))
        << UserShownTopic();
    EXPECT_EQ(testing_support::LastNumber(
                  testing_support::BusCall(userBus_->Address(), "GetConnectionUnixUser")),
              kNobody);
}

// A user's help program asks the agent (command acShowHelp) for the
// installed help, which that user cannot read: the agent opens it as for its
// own "Pomoc", in a help program of the session's user with a copy.
TEST_F(AgentHelpInAUsersSession, TheHelpAskedOfTheAgentOpensOnTheUsersBus) {
    agent::TdmMain dm(install.InstallDir());
    dm.Scrollbinder = &client;
    agent::TfrmMain form(dm, true);
    form.ShowHelp();
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] { return UserShownTopic().find("int32 ") != std::string::npos; },
        testing_support::kHelpProcessStart))
        << UserShownTopic();
    EXPECT_EQ(testing_support::LastNumber(
                  testing_support::BusCall(userBus_->Address(), "GetConnectionUnixUser")),
              kNobody);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
