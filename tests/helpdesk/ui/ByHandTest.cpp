// "scrollbinder" started by hand (no automation switch): it shows its window
// until the window is closed, also after the reports of its start-up, and
// offers its automation object on the session bus, here a private one.
#include "data/mkhelp/ShippedHelp.h"
#include "helpdesk/core/HelpDatabase.h"
#include "platform/notify/MessageBox.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/FileText.h"
#include "tests/common/PrivateSessionBus.h"
#include "tests/helpdesk/HelpFixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace {

using testing_support::BuiltBinary;
using testing_support::SourcePath;

// Each test gets this program's private session bus, settings installed from the source tree and
// one message-box log. TearDown kills any child still running, so no scrollbinder outlives its
// test.
class ByHand : public ::testing::Test {
protected:
    // The bus is asserted first because Start, Serving and View all go through
    // QDBusConnection::sessionBus(). A fatal failure in SetUp skips the test body.
    void SetUp() override {
        ASSERT_TRUE(testing_support::PrivateSessionBus::OfProgram().Started())
            << "dbus-daemon did not start";
        // Installed before any child starts, so every start in a test reads the same defaults.
        platform::InstallDefaultSettings(SourcePath("data/settings/Settings.ini"),
                                         SourcePath("data/settings/Secrets.ini"));
        // One log per test that is never cleared between starts. Reports of several starts in one
        // test add up: two starts that each report once leave two entries.
        boxes_ = fixture_.Path("boxes.log");
    }
    void TearDown() override { End(); }

    // Starts "scrollbinder <Arguments>" and returns once its window is up and
    // it serves under a name of this test.
    bool Start(const QStringList& Arguments) {
        // Ends a child left from an earlier Start in the same test, so only one scrollbinder runs
        // at a time.
        End();
        // The counter makes each start's name unique (suffix 1, then 2, ...). Serving then cannot
        // be fooled by a name still held by the child just killed.
        name_ = QStringLiteral("pl.quillmoor.Scrollbinder.ByHand%1").arg(++started_);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window be created and report itself visible without a
        // display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The child registers under this name; Serving and View look it up through name_.
        environment.insert(QStringLiteral("SCROLLBINDER_BUS_NAME"), name_);
        // The child writes each message box it would show to boxes_, where Boxes reads it back.
        environment.insert(QString::fromLatin1(platform::kMessageBoxLogVariable),
                           QString::fromStdString(boxes_));
        process_.setProcessEnvironment(environment);
        // Start does not wait for the child here; readiness is judged only by the bus name below.
        process_.start(QString::fromStdString(BuiltBinary("scrollbinder")), Arguments);
        (void)QTest::qWaitFor([&] { return Serving() || process_.state() == QProcess::NotRunning; },
                              15000);
        // The wait ends after 15 s, or earlier once the child serves or exits. Its own result is
        // ignored and Serving is asked again, so a child that exits at start-up makes Start return
        // false.
        return Serving();
    }
    bool Serving() {
        // Asks the bus daemon whether name_ has an owner right now; value() blocks until the reply
        // comes.
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(name_).value();
    }
    void End() {
        // Nothing to do when no child was started or it has already exited.
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        // Waits up to 5 s so that the next Start or the fixture's teardown does not overlap a
        // process that is still ending.
        process_.waitForFinished(5000);
    }
    // Builds a new interface on each call, so it always addresses the name of the latest start.
    QVariant View(const char* property) {
        QDBusInterface view(name_, QStringLiteral("/View"),
                            QStringLiteral("pl.quillmoor.Scrollbinder.View"));
        return view.property(property);
    }
    std::vector<platform::CapturedMessageBox> Boxes() {
        return platform::ReadCapturedMessageBoxes(boxes_);
    }
    // Reads the AppSettings binary value under the current user's key. An empty optional compares
    // unequal to any expected byte vector.
    std::optional<std::vector<std::uint8_t>> StoredSettings() {
        return platform::RegistryKey::Open(platform::Hive::CurrentUser,
                                           "\\SOFTWARE\\Quillmoor\\SBk1", platform::Access::Read,
                                           false)
            .ReadBinary("AppSettings");
    }

    helpdesk_test::HelpFixture fixture_;
    std::string boxes_;
    QString name_;
    // Incremented before each start, so the first name gets suffix 1.
    int started_ = 0;
    // Reused by every Start; End must run before it is started again.
    QProcess process_;
};

TEST_F(ByHand, TheShippedHelpStaysOpenInTheViewLayoutAndShowsItsTopics) {
    const std::string help = fixture_.Path("vigilor.sbd");
    // The child opens a copy in the fixture's folder. The caption then carries only this file
    // name.
    std::filesystem::copy_file(VIGILOR_SHIPPED_HELP, help);
    // The child's standard error is printed when it never comes to serve.
    ASSERT_TRUE(Start({QString::fromStdString(help)}))
        << process_.readAllStandardError().toStdString();
    EXPECT_TRUE(View("Visible").toBool());
    EXPECT_TRUE(View("ViewLayout").toBool());
    EXPECT_EQ(View("Caption").toString(), QStringLiteral("Scroll Binder[vigilor.sbd]"));
    // The expected topics are read from the help source; the shipped file is expected to hold
    // exactly these.
    const auto topics = mkhelp::ReadHelpSource(SourcePath("data/help"));
    EXPECT_EQ(View("TopicCount").toInt(), static_cast<int>(topics.size()));
    QDBusInterface automation(name_, QStringLiteral("/ScrollbinderIntf"),
                              QStringLiteral("pl.quillmoor.Scrollbinder.IScrollbinderIntf"));
    // The automation call must move the view to the topic whose Code matches. The expected ID
    // comes from the same source list.
    automation.call(QStringLiteral("ShowTopicByStr"), QStringLiteral("frmOptions"));
    auto options = std::find_if(topics.begin(), topics.end(),
                                [](const auto& topic) { return topic.Code == "frmOptions"; });
    ASSERT_NE(options, topics.end());
    EXPECT_EQ(View("CurrentTopicID").toInt(), options->TopicID);
    // After the automation call the child still runs, because a start by hand keeps its window.
    EXPECT_EQ(process_.state(), QProcess::Running);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ByHand, AMissingOrForeignFileIsReportedAndTheWindowStaysOpen) {
    const std::string missing = fixture_.Path("brak.sbd");
    // A missing file does not stop the start: the child still serves, with an empty topic list.
    ASSERT_TRUE(Start({QString::fromStdString(missing)}));
    EXPECT_TRUE(View("Visible").toBool());
    EXPECT_EQ(View("TopicCount").toInt(), 0);
    const std::string foreign = fixture_.Path("obcy plik.sbd");
    // 2048 bytes of 'x', which is not a help database.
    std::ofstream(foreign) << std::string(2048, 'x');
    ASSERT_TRUE(Start({QStringLiteral("/e"), QString::fromStdString(foreign)}));
    EXPECT_TRUE(View("Visible").toBool());
    // The foreign file must be left byte for byte as it was written.
    EXPECT_EQ(testing_support::ReadFile(foreign), std::string(2048, 'x'));
    auto boxes = Boxes();
    // One report from each start, both collected in the same log.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "File: " + missing + " Not found !");
    EXPECT_NE(boxes[1].text.find(foreign), std::string::npos) << boxes[1].text;
    EXPECT_NE(boxes[1].text.find("cannot be opened as a help database"), std::string::npos)
        << boxes[1].text;
}

TEST_F(ByHand, TheLayoutOfTheStartIsStoredAndAnotherPasswordIsReported) {
    const std::string file = fixture_.Path("vigilor.sbd");
    // The database is created with the install's own password, so both starts below open it
    // without a report.
    auto password = platform::ReadInstallSecret("HelpDatabasePassword");
    ASSERT_TRUE(password);
    helpdesk::CreateHelpDatabase(file, *password);
    ASSERT_TRUE(Start({QStringLiteral("/e"), QString::fromStdString(file)}));
    // Only the second byte differs between the two starts: 1 after the /e start, 0 after the plain
    // one.
    EXPECT_EQ(StoredSettings(), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1}))
        << "a developer start opens in the edit layout";
    ASSERT_TRUE(Start({QString::fromStdString(file)}));
    EXPECT_EQ(StoredSettings(), (std::vector<std::uint8_t>{1, 0, 1, 1, 1, 1}))
        << "a start without /e stores the view layout";
    EXPECT_TRUE(View("ViewLayout").toBool());
    EXPECT_TRUE(Boxes().empty());

    const std::string other = fixture_.Path("inny.sbd");
    // A database under a different password. The child still serves but reports it once.
    helpdesk::CreateHelpDatabase(other, "inne-haslo");
    ASSERT_TRUE(Start({QString::fromStdString(other)}));
    // The log was empty at the check above, so exactly one new entry means one report for this
    // start.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].text.find("wrong database password"), std::string::npos)
        << Boxes()[0].text;
}

} // namespace
