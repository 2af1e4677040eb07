// F1 in the console's windows: the help client starts the real help program
// on a private session bus, and the window's topic is shown, whichever of its
// controls has the focus.
#include "console/ui/TfrmAboutProgram.h"
#include "console/ui/TfrmSendErrorMail.h"
#include "data/mkhelp/ShippedHelp.h"
#include "foundation/ui/TScrollbinder.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/PrivateSessionBus.h"
#include "tests/common/TestSandbox.h"

#include <QApplication>
#include <QDBusInterface>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using testing_support::BuiltBinary;
using testing_support::SourcePath;

// The number of the shipped topic of that code.
int TopicOf(const std::string& Code) {
    for (const auto& topic : mkhelp::ReadHelpSource(SourcePath("data/help")))
        if (topic.Code == Code)
            return topic.TopicID;
    return -1;
}

struct WindowCase {
    friend void PrintTo(const WindowCase& Case, std::ostream* Out) { *Out << Case.name; }

    const char* name;
    std::function<std::unique_ptr<QWidget>(const std::string& Folder)> make;
    const char* control; // the control that has the focus
    const char* topic;
};

const WindowCase kWindows[] = {
    {"About", [](const std::string&) { return std::make_unique<console::TfrmAboutProgram>(); },
     "labAppName", "frmAboutProgram"},
    {"Feedback",
     [](const std::string& Folder) { return std::make_unique<console::TfrmSendErrorMail>(Folder); },
     "tbSubject", "idh_SendSuggestionForm"},
};

class ConsoleHelp : public testing::TestWithParam<WindowCase> {
protected:
    static void SetUpTestSuite() { bus_ = &testing_support::PrivateSessionBus::OfProgram(); }

    void SetUp() override {
        ASSERT_TRUE(bus_->Started());
        platform::InstallDefaultSettings(SourcePath("data/settings/Settings.ini"),
                                         SourcePath("data/settings/Secrets.ini"));
        const std::string help = sandbox_.Root() + "/vigilor.sbd";
        std::filesystem::copy_file(VIGILOR_SHIPPED_HELP, help);
        client_.HelpFile = QString::fromStdString(help);
        client_.ServerProgram = QString::fromStdString(BuiltBinary("scrollbinder"));
    }
    void TearDown() override {
        if (qint64 pid = client_.ServerProcessId(); pid > 0)
            kill(static_cast<pid_t>(pid), SIGKILL);
        client_.Disconnect();
    }
    int ShownTopic() {
        QDBusInterface view(client_.ServerBusName(), QStringLiteral("/View"),
                            QStringLiteral("pl.quillmoor.Scrollbinder.View"));
        return view.property("CurrentTopicID").toInt();
    }

    static testing_support::PrivateSessionBus* bus_;
    testing_support::TestSandbox sandbox_;
    foundation::ui::TScrollbinder client_;
};

testing_support::PrivateSessionBus* ConsoleHelp::bus_ = nullptr;

TEST_P(ConsoleHelp, F1ShowsTheWindowsTopic) {
    const WindowCase& window = GetParam();
    ASSERT_GT(TopicOf(window.topic), 0) << window.topic;
    std::unique_ptr<QWidget> form = window.make(sandbox_.Root() + "/");
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto* control = form->findChild<QWidget*>(window.control);
    ASSERT_NE(control, nullptr);
    control->setFocusPolicy(Qt::StrongFocus);
    control->setFocus();

    QTest::keyClick(control, Qt::Key_F1);

    ASSERT_TRUE(client_.Connected());
    EXPECT_EQ(ShownTopic(), TopicOf(window.topic));
}

INSTANTIATE_TEST_SUITE_P(Windows, ConsoleHelp, testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
