// The help client and the help program's automation server, each help
// process a real "scrollbinder" on a private session bus.
#include "foundation/ui/TScrollbinder.h"
#include "helpdesk/core/HelpDatabase.h"
#include "platform/notify/MessageBox.h"
#include "platform/process/SessionUserStart.h"
#include "platform/registry/SystemSettings.h"
#include "platform/sysroot/SessionUser.h"
#include "platform/sysroot/SystemRoot.h"
#include "tests/common/PrivateSessionBus.h"
#include "tests/common/UserBusQuery.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/XvfbDisplay.h"
#include "tests/helpdesk/HelpFixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QXmlStreamReader>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

using foundation::ui::ScrollbinderError;
using foundation::ui::TScrollbinder;
using testing_support::BuiltBinary;
using testing_support::SourcePath;

// The members of one interface of an introspection document, as
// "method Name(types)" and "property Name type access".
QSet<QString> Members(const QString& xml, const QString& interfaceName) {
    QSet<QString> members;
    QXmlStreamReader reader(xml);
    bool inside = false;
    QString method;
    QString types;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto name = reader.name();
        const auto attributes = reader.attributes();
        if (reader.isStartElement() && name == QLatin1String("interface"))
            inside = attributes.value("name") == interfaceName;
        else if (reader.isEndElement() && name == QLatin1String("interface"))
            inside = false;
        else if (!inside)
            continue;
        else if (reader.isStartElement() && name == QLatin1String("method"))
            method = attributes.value("name").toString(), types.clear();
        else if (reader.isStartElement() && name == QLatin1String("arg"))
            types += attributes.value("type").toString() + attributes.value("direction").toString();
        else if (reader.isEndElement() && name == QLatin1String("method"))
            members.insert(QStringLiteral("method %1(%2)").arg(method, types));
        else if (reader.isStartElement() && name == QLatin1String("property"))
            members.insert(QStringLiteral("property %1 %2 %3")
                               .arg(attributes.value("name"), attributes.value("type"),
                                    attributes.value("access")));
    }
    return members;
}

QString ContractFile(const char* name) {
    QFile file(QString::fromStdString(SourcePath(std::string("foundation/ui/dbus/") + name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

class Automation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::PrivateSessionBus::OfProgram().Started())
            << "dbus-daemon did not start";
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        platform::InstallDefaultSettings(SourcePath("data/settings/Settings.ini"),
                                         SourcePath("data/settings/Secrets.ini"));
        helpFile_ = fixture_.Path("help.sbd");
        auto password = platform::ReadInstallSecret("HelpDatabasePassword");
        ASSERT_TRUE(password);
        helpdesk::CreateHelpDatabase(helpFile_, *password);
        platform::db::Database db(platform::db::Database::SingleFile{helpFile_}, *password);
        helpdesk_test::AddTopics(db, {{1, 0, "Okno główne", "idh_main"},
                                      {2, 1, "Logowanie", "idh_login"},
                                      {3, 0, "Blokada adresu", "idh_block"}});
        db.ExecSQL("UPDATE \"topic\" SET \"body\" = ? WHERE \"id_topic\" = 2",
                   {platform::db::Value("<p>Zobacz <a href=\"topic:3\">blokadę</a>.</p>")});
        client_.HelpFile = QString::fromStdString(helpFile_);
        client_.ServerProgram = QString::fromStdString(BuiltBinary("scrollbinder"));
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    void TearDown() override { EndServer(); }

    // What the client's help process (or the one under that bus name) shows.
    QVariant View(const char* property) { return View(client_.ServerBusName(), property); }
    static QVariant View(const QString& busName, const char* property) {
        QDBusInterface view(busName, QStringLiteral("/View"),
                            QStringLiteral("pl.quillmoor.Scrollbinder.View"));
        return view.property(property);
    }
    static bool Registered(const QString& busName) {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(busName).value();
    }
    void EndServer() {
        if (qint64 pid = client_.ServerProcessId(); pid > 0) {
            kill(static_cast<pid_t>(pid), SIGKILL);
            client_.Disconnect();
        }
    }

    helpdesk_test::HelpFixture fixture_;
    std::string helpFile_;
    TScrollbinder client_;
};

// A help process that no client called yet: the introspection alone must
// already list every method a client may call first.
TEST_F(Automation, TheServerExportsTheContractsInterface) {
    const QString name = QStringLiteral("pl.quillmoor.Scrollbinder.Fresh");
    QProcess fresh;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SCROLLBINDER_BUS_NAME"), name);
    fresh.setProcessEnvironment(environment);
    fresh.start(client_.ServerProgram, {QStringLiteral("-AUTOMATION")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Registered(name); }, 15000));
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        name, QStringLiteral("/ScrollbinderIntf"),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    QDBusMessage reply = QDBusConnection::sessionBus().call(introspect);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QString intf = QStringLiteral("pl.quillmoor.Scrollbinder.IScrollbinderIntf");
    QSet<QString> contract =
        Members(ContractFile("pl.quillmoor.Scrollbinder.IScrollbinderIntf.xml"), intf);
    EXPECT_EQ(contract.size(), 7);
    EXPECT_EQ(Members(reply.arguments().value(0).toString(), intf), contract);
    fresh.kill();
    fresh.waitForFinished(5000);
}

TEST_F(Automation, TheClientExportsTheContractsCallback) {
    client_.Connect();
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        QDBusConnection::sessionBus().baseService(), QStringLiteral("/ScrollbinderCallback"),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    QDBusMessage reply = QDBusConnection::sessionBus().call(introspect);
    const QString callback =
        QStringLiteral("pl.quillmoor.Scrollbinder.IScrollbinderCallbackEvents");
    QSet<QString> contract = Members(
        ContractFile("pl.quillmoor.Scrollbinder.IScrollbinderCallbackEvents.xml"), callback);
    EXPECT_EQ(contract, QSet<QString>{QStringLiteral("method OnExit()")});
    EXPECT_EQ(Members(reply.arguments().value(0).toString(), callback), contract);
}

TEST_F(Automation, TopicsShowByCodeAndByNumberAndAMissingNumberShowsThePanel) {
    client_.ShowTopicByStr(QStringLiteral("idh_login"));
    EXPECT_EQ(View("CurrentTopicID").toInt(), 2);
    EXPECT_TRUE(View("Visible").toBool());
    EXPECT_EQ(View("Caption").toString(), QStringLiteral("Scroll Binder[help.sbd]"));
    client_.ShowTopic(3);
    EXPECT_EQ(View("CurrentTopicID").toInt(), 3);
    EXPECT_FALSE(View("TopicNotFoundShown").toBool());
    client_.ShowTopic(-1);
    EXPECT_EQ(View("CurrentTopicID").toInt(), 3) << "a missing topic changes nothing";
    EXPECT_TRUE(View("TopicNotFoundShown").toBool());
    // The nearest code, as the window finds it by default.
    client_.ShowTopicByStr(QStringLiteral("idh_m"));
    EXPECT_EQ(View("CurrentTopicID").toInt(), 1);
    // A control without a topic of its own has its window's, which the
    // nearest code would not give (the first code after it is "idh_login").
    client_.ShowTopicByStr(QStringLiteral("idh_block\\edtAddress"));
    EXPECT_EQ(View("CurrentTopicID").toInt(), 3);
}

// Any peer of the bus may set a property: none turns editing on, and a file
// that fails to open is not the file the window goes on with.
TEST_F(Automation, NoPeerTurnsEditingOnAndAFailedFileIsNotKept) {
    const std::string boxes = fixture_.Path("boxes.log");
    ::setenv(platform::kMessageBoxLogVariable, boxes.c_str(), 1);
    client_.ShowTopicByStr(QStringLiteral("idh_login"));
    ::unsetenv(platform::kMessageBoxLogVariable);
    auto setCanEdit = [&](bool value) {
        QDBusMessage set = QDBusMessage::createMethodCall(
            client_.ServerBusName(), QStringLiteral("/ScrollbinderIntf"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set.setArguments({QStringLiteral("pl.quillmoor.Scrollbinder.IScrollbinderIntf"),
                          QStringLiteral("CanEdit"), QVariant::fromValue(QDBusVariant(value))});
        return QDBusConnection::sessionBus().call(set);
    };
    QDBusInterface intf(client_.ServerBusName(), QStringLiteral("/ScrollbinderIntf"),
                        QStringLiteral("pl.quillmoor.Scrollbinder.IScrollbinderIntf"));
    setCanEdit(true);
    EXPECT_FALSE(intf.property("CanEdit").toBool());
    EXPECT_EQ(setCanEdit(false).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(View("ViewLayout").toBool());

    std::string notHelp = fixture_.Path("secrets.ini");
    std::ofstream(notHelp) << "[Secrets]\nDatabasePassword=x\n";
    QDBusMessage reply = intf.call(QStringLiteral("OpenFile"), QString::fromStdString(notHelp));
    ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_TRUE(
        reply.errorMessage().contains(QStringLiteral("cannot be opened as a help database")))
        << reply.errorMessage().toStdString();
    EXPECT_TRUE(platform::ReadCapturedMessageBoxes(boxes).empty()) << "the caller gets the error";
    EXPECT_FALSE(View("Caption").toString().contains(QStringLiteral("secrets")))
        << "the refused file is not the window's file";
    EXPECT_EQ(View("TopicCount").toInt(), 0);
}

TEST_F(Automation, RequestsReuseTheOneHelpProcessUnderItsOwnName) {
    client_.ShowTopicByStr(QStringLiteral("idh_main"));
    const qint64 first = client_.ServerProcessId();
    const QString name = client_.ServerBusName();
    client_.ShowTopic(2);
    EXPECT_EQ(client_.ServerProcessId(), first);
    EXPECT_EQ(client_.ServerBusName(), name);
    EXPECT_TRUE(name.startsWith(QStringLiteral("pl.quillmoor.Scrollbinder.Instance")))
        << name.toStdString();
}

TEST_F(Automation, ExitReachesTheClientsOnExitAndTheNextRequestStartsANewProcess) {
    client_.ShowTopicByStr(QStringLiteral("idh_main"));
    const qint64 first = client_.ServerProcessId();
    QSignalSpy exited(&client_, &TScrollbinder::Exited);
    QDBusMessage exit = QDBusMessage::createMethodCall(
        client_.ServerBusName(), QStringLiteral("/ScrollbinderIntf"),
        QStringLiteral("pl.quillmoor.Scrollbinder.IScrollbinderIntf"), QStringLiteral("Exit"));
    // The client waits for Exit's answer while the server calls it back.
    QDBusMessage reply = QDBusConnection::sessionBus().call(exit);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(exited.count() == 1 || exited.wait(10000));
    EXPECT_FALSE(client_.Connected());
    kill(static_cast<pid_t>(first), SIGKILL);
    client_.ShowTopic(1);
    EXPECT_NE(client_.ServerProcessId(), first);
    EXPECT_EQ(View("CurrentTopicID").toInt(), 1);
}

TEST_F(Automation, AClientWhoseHelpProcessWasKilledRecoversOnItsNextRequest) {
    client_.ShowTopicByStr(QStringLiteral("idh_main"));
    const qint64 first = client_.ServerProcessId();
    const QString name = client_.ServerBusName();
    kill(static_cast<pid_t>(first), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
        },
        10000));
    client_.ShowTopicByStr(QStringLiteral("idh_block"));
    EXPECT_NE(client_.ServerProcessId(), first);
    EXPECT_EQ(View("CurrentTopicID").toInt(), 3);
}

TEST_F(Automation, TwoClientsGetTwoHelpProcessesAndTheOneThatGoesTakesItsOwnAlong) {
    QProcess other;
    other.start(QString::fromStdString(BuiltBinary("scrollbinder_test_client")),
                {client_.ServerProgram, client_.HelpFile, QStringLiteral("idh_block")});
    client_.ShowTopicByStr(QStringLiteral("idh_login"));
    // The line may have come in while our client's start ran the event loop:
    // it is then in the buffer already, where waitForReadyRead, which waits
    // for data still to come, would not see it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return other.canReadLine() || other.state() == QProcess::NotRunning; }, 20000))
        << "no line from the other client";
    ASSERT_TRUE(other.canReadLine()) << other.readAllStandardError().toStdString();
    const QStringList line = QString::fromUtf8(other.readLine()).trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(line.size(), 2) << line.join(QLatin1Char(' ')).toStdString();
    const qint64 otherServer = line[0].toLongLong();
    const QString otherName = line[1];
    EXPECT_NE(otherServer, client_.ServerProcessId());
    EXPECT_NE(otherName, client_.ServerBusName());
    EXPECT_EQ(View(otherName, "CurrentTopicID").toInt(), 3);
    EXPECT_EQ(View("CurrentTopicID").toInt(), 2);

    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Registered(otherName); }, 10000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return kill(static_cast<pid_t>(otherServer), 0) == -1; }, 10000))
        << "the other help process ended";
    const qint64 ours = client_.ServerProcessId();
    client_.ShowTopic(1);
    EXPECT_EQ(client_.ServerProcessId(), ours);
    EXPECT_EQ(View("CurrentTopicID").toInt(), 1);
}

TEST_F(Automation, AHelpProgramThatCannotStartIsReportedAndTheClientTriesAgain) {
    client_.ServerProgram = QString::fromStdString(fixture_.Path("brak-programu"));
    try {
        client_.ShowTopic(1);
        ADD_FAILURE() << "no error";
    } catch (const ScrollbinderError& e) {
        EXPECT_NE(std::string(e.what()).find("Nie można uruchomić programu pomocy"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(client_.Connected());
    client_.ServerProgram = QString::fromStdString(BuiltBinary("scrollbinder"));
    client_.ShowTopic(1);
    EXPECT_EQ(View("CurrentTopicID").toInt(), 1);
}

TEST_F(Automation, ASecondClientInOneProcessIsRefused) {
    try {
        TScrollbinder second;
        ADD_FAILURE() << "a second instance was made";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Multiple instances of TScrollbinder are not allowed");
    }
    EXPECT_EQ(TScrollbinder::Instance(), &client_);
}

} // namespace

namespace {

constexpr uid_t kNobody = 65534;
using testing_support::AsUser;
using testing_support::BusCall;
using testing_support::BusProperty;
using testing_support::LastNumber;

// A root program in a real user's session, as the service starts one: the
// session's bus is the user's own and refuses root, the display is a real
// X server, and root's folder of the session keeps the user's desktop
// variables.
class HelpOfARootProgram : public Automation {
protected:
    void SetUp() override {
        Automation::SetUp();
        ASSERT_FALSE(display_.Display().empty());
        ASSERT_TRUE(userBus_->Started());
        ::setenv(platform::kSessionVariable, "help-desk", 1);
        ::setenv(platform::kSessionUidVariable, std::to_string(kNobody).c_str(), 1);
        ASSERT_TRUE(platform::WriteUserEnvironment(
            platform::SessionPrivateDir(), kNobody,
            {{"DISPLAY", display_.Display()},
             {"DBUS_SESSION_BUS_ADDRESS", userBus_->Address().toStdString()},
             {"XDG_CONFIG_HOME", UserFolder("config")},
             {"XDG_RUNTIME_DIR", UserFolder("run")}}));
    }
    // A folder of the session's user's own.
    std::string UserFolder(const std::string& name) {
        std::string folder = fixture_.Path(name);
        ::mkdir(folder.c_str(), 0700);
        ::chown(folder.c_str(), kNobody, kNobody);
        return folder;
    }
    void TearDown() override {
        long pid = LastNumber(BusCall(userBus_->Address(), "GetConnectionUnixProcessID"));
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        ::unsetenv(platform::kSessionVariable);
        ::unsetenv(platform::kSessionUidVariable);
        Automation::TearDown();
    }

    testing_support::XvfbDisplay display_;
    std::unique_ptr<testing_support::PrivateSessionBus> userBus_ =
        testing_support::PrivateSessionBus::OwnedBy(kNobody);
};

// "Pomoc" of a root program opens the topic in a help program that runs as
// the session's user on that user's own bus; root joins no bus for it.
TEST_F(HelpOfARootProgram, OpensTheTopicAsTheSessionsUserOnThatUsersBus) {
    EXPECT_NE(AsUser(userBus_->Address(), "true; echo ok").find("ok"), std::string::npos);
    client_.ShowTopicByStr(QStringLiteral("idh_login"));
    EXPECT_FALSE(client_.Connected()) << "root keeps no help process of its own";
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] {
            return BusProperty(userBus_->Address(), "CurrentTopicID").find("int32 2") !=
                   std::string::npos;
        },
        testing_support::kHelpProcessStart))
        << BusProperty(userBus_->Address(), "CurrentTopicID");
    EXPECT_EQ(LastNumber(BusCall(userBus_->Address(), "GetConnectionUnixUser")), kNobody);
    EXPECT_NE(BusProperty(userBus_->Address(), "ViewLayout").find("boolean true"),
              std::string::npos);
}

// A help request of a root program never turns editing on: the user's help
// program opens a copy of the user's own, never the installed file, without
// the author's "/e", and a peer of the user's bus that sets CanEdit leaves
// it off.
TEST_F(HelpOfARootProgram, EditingStaysOffAndTheInstalledFileIsNotTheOneOpened) {
    client_.ShowTopicByStr(QStringLiteral("idh_login"));
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] {
            return BusProperty(userBus_->Address(), "CurrentTopicID").find("int32 2") !=
                   std::string::npos;
        },
        testing_support::kHelpProcessStart));
    long pid = LastNumber(BusCall(userBus_->Address(), "GetConnectionUnixProcessID"));
    ASSERT_GT(pid, 0);
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    for (std::string arg; std::getline(cmdline, arg, '\0');)
        args.push_back(arg);
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(std::count(args.begin(), args.end(), "/e"), 0);
    EXPECT_NE(args.back(), helpFile_);
    struct stat opened {};
    ASSERT_EQ(::stat(args.back().c_str(), &opened), 0) << args.back();
    EXPECT_EQ(opened.st_uid, kNobody) << "the copy is the user's own";

    const std::string intf = " string:pl.quillmoor.Scrollbinder.IScrollbinderIntf string:CanEdit";
    std::string set = AsUser(
        userBus_->Address(),
        "dbus-send --session --print-reply --dest=pl.quillmoor.Scrollbinder /ScrollbinderIntf "
        "org.freedesktop.DBus.Properties.Set" +
            intf + " variant:boolean:true");
    EXPECT_EQ(set.find("Error"), std::string::npos) << set;
    std::string canEdit =
        AsUser(userBus_->Address(), "dbus-send --session --print-reply "
                                    "--dest=pl.quillmoor.Scrollbinder /ScrollbinderIntf "
                                    "org.freedesktop.DBus.Properties.Get" +
                                        intf);
    EXPECT_NE(canEdit.find("boolean false"), std::string::npos) << canEdit;
    EXPECT_NE(BusProperty(userBus_->Address(), "ViewLayout").find("boolean true"),
              std::string::npos);
}

// The help program started by hand for a client refuses root in a user's
// session: root never serves a bus that user runs.
TEST_F(HelpOfARootProgram, TheHelpProgramServesNoClientAsRootInAUsersSession) {
    QProcess help;
    help.start(QString::fromStdString(BuiltBinary("scrollbinder")),
               {QStringLiteral("-AUTOMATION")});
    ASSERT_TRUE(help.waitForFinished(10000));
    EXPECT_EQ(help.exitCode(), 1);
    EXPECT_TRUE(help.readAllStandardError().contains("no help is served as root"));
}

} // namespace
