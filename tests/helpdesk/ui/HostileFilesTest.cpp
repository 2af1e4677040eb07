// Damaged and hostile help files given to a real "scrollbinder" on a private
// session bus, at its start and through OpenFile: each is reported (in a box
// at the start, in the caller's error reply over the bus, in a note on a
// topic shown cut) and the program answers the next request within a bound.
#include "tests/helpdesk/HostileFiles.h"

#include "platform/notify/MessageBox.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/PrivateSessionBus.h"
#include "tests/helpdesk/HelpFixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using helpdesk_test::HostileFile;
using helpdesk_test::Hostility;
using testing_support::BuiltBinary;
using testing_support::SourcePath;

// How long a help process may take over one such file.
constexpr int kBoundMs = 20000;

class HostileFiles : public ::testing::TestWithParam<HostileFile> {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::PrivateSessionBus::OfProgram().Started());
        platform::InstallDefaultSettings(SourcePath("data/settings/Settings.ini"),
                                         SourcePath("data/settings/Secrets.ini"));
        auto password = platform::ReadInstallSecret("HelpDatabasePassword");
        ASSERT_TRUE(password);
        file_ = fixture_.Path("wrogi.sbd");
        GetParam().make(file_, *password);
        boxes_ = fixture_.Path("boxes.log");
    }
    void TearDown() override {
        process_.kill();
        process_.waitForFinished(5000);
    }

    bool Start(const QStringList& Arguments) {
        name_ = QStringLiteral("pl.quillmoor.Scrollbinder.Hostile%1").arg(::getpid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("SCROLLBINDER_BUS_NAME"), name_);
        environment.insert(QString::fromLatin1(platform::kMessageBoxLogVariable),
                           QString::fromStdString(boxes_));
        process_.setProcessEnvironment(environment);
        process_.start(QString::fromStdString(BuiltBinary("scrollbinder")), Arguments);
        (void)QTest::qWaitFor([&] { return Serving() || process_.state() == QProcess::NotRunning; },
                              kBoundMs);
        return Serving();
    }
    bool Serving() {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(name_).value();
    }
    QVariant View(const char* property) {
        QDBusInterface view(name_, QStringLiteral("/View"),
                            QStringLiteral("pl.quillmoor.Scrollbinder.View"));
        view.setTimeout(kBoundMs);
        return view.property(property);
    }
    QDBusMessage Call(const QString& method, const QVariant& argument) {
        QDBusInterface automation(name_, QStringLiteral("/ScrollbinderIntf"),
                                  QStringLiteral("pl.quillmoor.Scrollbinder.IScrollbinderIntf"));
        automation.setTimeout(kBoundMs);
        return automation.call(method, argument);
    }

    helpdesk_test::HelpFixture fixture_;
    std::string file_;
    std::string boxes_;
    QString name_;
    QProcess process_;
};

TEST_P(HostileFiles, AtTheStartTheFileIsReportedAndTheProgramGoesOn) {
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Start({QString::fromStdString(file_)}))
        << process_.readAllStandardError().toStdString();
    EXPECT_TRUE(View("Visible").toBool());
    EXPECT_LT(clock.elapsed(), kBoundMs);
    const auto boxes = platform::ReadCapturedMessageBoxes(boxes_);
    if (GetParam().kind == Hostility::Damaged) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(GetParam().shows), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("Data Repair"), std::string::npos) << boxes[0].text;
    } else {
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(View("TopicText").toString().contains(QString::fromUtf8(GetParam().shows)))
            << View("TopicText").toString().left(200).toStdString();
    }
    EXPECT_EQ(process_.state(), QProcess::Running);
}

TEST_P(HostileFiles, OverTheBusTheCallerGetsTheErrorAndNoBoxWaits) {
    ASSERT_TRUE(Start({}));
    const QDBusMessage reply = Call(QStringLiteral("OpenFile"), QString::fromStdString(file_));
    if (GetParam().kind == Hostility::Damaged) {
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.Failed"));
        EXPECT_TRUE(reply.errorMessage().contains(QString::fromUtf8(GetParam().shows)))
            << reply.errorMessage().toStdString();
    } else {
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        ASSERT_EQ(Call(QStringLiteral("ShowTopic"), 1).type(), QDBusMessage::ReplyMessage);
        EXPECT_TRUE(View("TopicText").toString().contains(QString::fromUtf8(GetParam().shows)));
    }
    EXPECT_TRUE(View("Visible").toBool() || !View("Caption").toString().isEmpty());
    EXPECT_TRUE(platform::ReadCapturedMessageBoxes(boxes_).empty());
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFiles, ::testing::ValuesIn(helpdesk_test::HostileFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// Requests that cannot be served while no file is open, and a file that is
// not there, come back to the caller as errors at once.
TEST(AutomationErrors, AMissingFileAndATopicWithoutAFileAreTheCallersErrors) {
    ASSERT_TRUE(testing_support::PrivateSessionBus::OfProgram().Started());
    helpdesk_test::HelpFixture fixture;
    platform::InstallDefaultSettings(SourcePath("data/settings/Settings.ini"),
                                     SourcePath("data/settings/Secrets.ini"));
    const QString name = QStringLiteral("pl.quillmoor.Scrollbinder.Errors%1").arg(::getpid());
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SCROLLBINDER_BUS_NAME"), name);
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(BuiltBinary("scrollbinder")),
                  {QStringLiteral("-AUTOMATION")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
        },
        kBoundMs));
    QDBusInterface automation(name, QStringLiteral("/ScrollbinderIntf"),
                              QStringLiteral("pl.quillmoor.Scrollbinder.IScrollbinderIntf"));
    automation.setTimeout(kBoundMs);
    const std::string missing = fixture.Path("brak.sbd");
    const struct {
        QString method;
        QVariant argument;
        QString error;
    } cases[] = {
        {QStringLiteral("ShowTopic"), 1, QStringLiteral("No help database is open.")},
        {QStringLiteral("ShowTopicByStr"), QStringLiteral("idh_start"),
         QStringLiteral("No help database is open.")},
        {QStringLiteral("OpenFile"), QString::fromStdString(missing),
         QString::fromStdString("File: " + missing + " Not found !")},
    };
    for (const auto& c : cases) {
        const QDBusMessage reply = automation.call(c.method, c.argument);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.method.toStdString();
        EXPECT_EQ(reply.errorMessage(), c.error) << c.method.toStdString();
    }
    process.kill();
    process.waitForFinished(5000);
}

} // namespace
