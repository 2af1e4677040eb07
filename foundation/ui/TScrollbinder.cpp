#include "foundation/ui/TScrollbinder.h"

#include "platform/notify/MessageBox.h"
#include "platform/process/SessionUserStart.h"
#include "platform/registry/SystemSettings.h"
#include "platform/sysroot/SessionUser.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <unistd.h>

namespace foundation::ui {

namespace {

TScrollbinder* liveScrollbinder = nullptr;

constexpr int kStartTimeoutMs = 15000;
// More than the shipped help.
constexpr std::size_t kHelpFileLimit = 64 << 20;
const char* const kUnknown = "unknown !";

QDBusConnection Bus() {
    return QDBusConnection::sessionBus();
}

} // namespace

TScrollbinder::TScrollbinder(QObject* Owner) : QObject(Owner) {
    if (liveScrollbinder != nullptr)
        throw std::logic_error("Multiple instances of TScrollbinder are not allowed");
    liveScrollbinder = this;
    setObjectName(QStringLiteral("Scrollbinder"));
    ServerProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/scrollbinder");
    InstallHelpHandler();
}

TScrollbinder::~TScrollbinder() {
    RestoreHelpHandler();
    Disconnect();
    if (exported_)
        Bus().unregisterObject(QString::fromLatin1(kScrollbinderCallbackPath));
    liveScrollbinder = nullptr;
}

TScrollbinder* TScrollbinder::Instance() {
    return liveScrollbinder;
}

qint64 TScrollbinder::ServerProcessId() const {
    return server_ ? server_->processId() : 0;
}

bool TScrollbinder::ServerAlive() const {
    return server_ && server_->state() == QProcess::Running && Connected() &&
           Bus().interface()->isServiceRegistered(busName_).value();
}

void TScrollbinder::Connect() {
    if (Connected() && ServerAlive())
        return;
    Disconnect();
    StartServer();
    try {
        Call(
            QStringLiteral("Connect"),
            {QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kScrollbinderCallbackPath)))});
    } catch (const ScrollbinderError&) {
        Disconnect();
        throw;
    }
}

void TScrollbinder::StartServer() {
    QDBusConnection bus = Bus();
    if (!bus.isConnected())
        throw ScrollbinderError("Pomoc jest niedostępna: brak sesji D-Bus (" +
                                bus.lastError().message().toStdString() + ").");
    if (!exported_)
        exported_ = bus.registerObject(QString::fromLatin1(kScrollbinderCallbackPath), this,
                                       QDBusConnection::ExportAllSlots);
    const QString name = QStringLiteral("%1.Instance%2_%3")
                             .arg(QLatin1String(kScrollbinderService))
                             .arg(QCoreApplication::applicationPid())
                             .arg(++started_);
    auto server = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kScrollbinderBusNameVariable), name);
    server->setProcessEnvironment(environment);
    server->setProcessChannelMode(QProcess::ForwardedChannels);

    // Wait for the name, the process's end or the deadline, whichever comes first.
    QEventLoop wait;
    QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &wait, &QEventLoop::quit);
    QObject::connect(server.get(), &QProcess::finished, &wait, &QEventLoop::quit);
    QObject::connect(server.get(), &QProcess::errorOccurred, &wait, &QEventLoop::quit);
    QTimer::singleShot(kStartTimeoutMs, &wait, &QEventLoop::quit);
    server->start(ServerProgram, {QStringLiteral("-AUTOMATION")});
    if (server->state() != QProcess::NotRunning && !bus.interface()->isServiceRegistered(name))
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    if (server->state() != QProcess::Running || !bus.interface()->isServiceRegistered(name)) {
        server->kill();
        server->waitForFinished(2000);
        throw ScrollbinderError("Nie można uruchomić programu pomocy " +
                                ServerProgram.toStdString() + ".");
    }
    server_ = std::move(server);
    busName_ = name;
}

void TScrollbinder::Disconnect() {
    busName_.clear();
    if (!server_)
        return;
    // The help process ends by itself when its window closes; one that is
    // still running when this client goes is ended with it.
    QProcess* server = server_.release();
    server->setParent(this);
    if (server->state() == QProcess::NotRunning)
        server->deleteLater();
    else
        QObject::connect(server, &QProcess::finished, server, &QObject::deleteLater);
}

QVariant TScrollbinder::Call(const QString& Method, const QVariantList& Arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName_, QString::fromLatin1(kScrollbinderIntfPath),
                                       QString::fromLatin1(kScrollbinderIntf), Method);
    call.setArguments(Arguments);
    call.setAutoStartService(false);
    QDBusMessage reply = Bus().call(call);
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw ScrollbinderError(reply.errorMessage().toStdString());
    return reply.arguments().value(0);
}

bool TScrollbinder::ForSessionUser() const {
    return ::geteuid() == 0 && platform::SessionUid() != 0;
}

// The help program opens its file for writing (its database keeps a journal
// beside it): the user gets a copy of its own, in a folder of the user's.
void TScrollbinder::StartForSessionUser(const std::vector<std::string>& Topic) {
    std::optional<std::string> key = platform::ReadInstallSecret(kHelpKeySetting);
    if (!key || key->empty())
        throw ScrollbinderError("Pomoc jest niedostępna: brak klucza pomocy.");
    const QString file =
        HelpFile.isEmpty() ? QCoreApplication::applicationName() + ".sbd" : HelpFile;
    const std::string path = QFileInfo(file).absoluteFilePath().toStdString();
    std::optional<platform::HandedFile> copy = platform::HandedCopyOf(path, kHelpFileLimit);
    if (!copy)
        throw ScrollbinderError("Pomoc jest niedostępna: nie można odczytać pliku " + path + ".");
    const std::string folder = platform::NewHandOverFolder();
    std::vector<std::string> args{"-KEYIN"};
    args.insert(args.end(), Topic.begin(), Topic.end());
    args.push_back(folder + "/" + copy->name);
    if (!platform::StartAsSessionUser(ServerProgram.toStdString(), args,
                                      {{std::move(*copy)}, *key + "\n"}, folder))
        throw ScrollbinderError("Nie można uruchomić programu pomocy " +
                                ServerProgram.toStdString() + ".");
}

void TScrollbinder::OpenHelpFile() {
    if (ForSessionUser()) {
        StartForSessionUser({});
        return;
    }
    Connect();
    QDBusMessage set = QDBusMessage::createMethodCall(
        busName_, QString::fromLatin1(kScrollbinderIntfPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set.setArguments({QString::fromLatin1(kScrollbinderIntf), QStringLiteral("CanEdit"),
                      QVariant::fromValue(QDBusVariant(CanEdit))});
    QDBusMessage reply = Bus().call(set);
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw ScrollbinderError(reply.errorMessage().toStdString());
    const QString file =
        HelpFile.isEmpty() ? QCoreApplication::applicationName() + ".sbd" : HelpFile;
    Call(QStringLiteral("OpenFile"), {file});
}

void TScrollbinder::ShowTopic(int Context) {
    if (ForSessionUser()) {
        StartForSessionUser({"-TOPICID", std::to_string(Context)});
        return;
    }
    OpenHelpFile();
    Call(QStringLiteral("ShowTopic"), {Context});
}

void TScrollbinder::ShowTopicByStr(const QString& Name) {
    if (ForSessionUser()) {
        StartForSessionUser({"-TOPIC", Name.toStdString()});
        return;
    }
    OpenHelpFile();
    Call(QStringLiteral("ShowTopicByStr"), {Name});
}

void TScrollbinder::OnExit() {
    Disconnect();
    emit Exited();
}

// --- the help handler --------------------------------------------------------

THelpEvent& ApplicationHelpHandler() {
    static THelpEvent handler;
    return handler;
}

bool RequestHelp(qintptr Data) {
    // A copy: the handler may replace itself while it runs.
    const THelpEvent handler = ApplicationHelpHandler();
    bool callHelp = true;
    return handler ? handler(0, Data, callHelp) : false;
}

qintptr HelpContextOf(const QWidget* Window) {
    return Window ? Window->property("HelpContext").toLongLong() : 0;
}

void TScrollbinder::InstallHelpHandler() {
    previousHelp_ = ApplicationHelpHandler();
    ApplicationHelpHandler() = [this](quint16 Command, qintptr Data, bool& CallHelp) {
        return DoHelp(Command, Data, CallHelp);
    };
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->installEventFilter(this);
}

void TScrollbinder::RestoreHelpHandler() {
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeEventFilter(this);
    ApplicationHelpHandler() = previousHelp_;
}

bool TScrollbinder::DoHelp(quint16 Command, qintptr Data, bool& CallHelp) {
    bool result = false;
    if (OnHelp) {
        result = OnHelp(Command, Data, CallHelp);
        if (!CallHelp)
            return result;
    }
    if (previousHelp_) {
        result = previousHelp_(Command, Data, CallHelp);
        if (!CallHelp)
            return result;
    }
    if (Data != 0)
        ShowTopic(static_cast<int>(Data));
    else
        ShowTopicByStr(GetActiveControlPath());
    CallHelp = false;
    return result;
}

// F1 in any window: the window's help context, or its focused control's
// code. A failure is shown and the window goes on.
bool TScrollbinder::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() != QEvent::KeyPress)
        return QObject::eventFilter(Watched, Event);
    const auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
        return QObject::eventFilter(Watched, Event);
    try {
        RequestHelp(HelpContextOf(QApplication::activeWindow()));
    } catch (const std::exception& e) {
        platform::MessageBox(e.what(), "Pomoc", platform::MB_OK | platform::MB_ICONWARNING);
    }
    return true;
}

// --- help codes ----------------------------------------------------------------

QString FormName(const QWidget& Form) {
    if (const QVariant code = Form.property("HelpCode"); code.isValid())
        return code.toString();
    const QString name = Form.objectName();
    if (name.size() > 1 && name[0] == QLatin1Char('T') && name[1].isLower())
        return name.mid(1);
    return name;
}

QString GetParentFormName(const QWidget* Control) {
    const QWidget* form = Control ? Control->window() : nullptr;
    return form ? FormName(*form) : QString::fromLatin1(kUnknown);
}

QString GetActiveControlPath() {
    const QWidget* control = QApplication::focusWidget();
    if (control == nullptr)
        return QString::fromLatin1(kUnknown);
    if (control->isWindow())
        return FormName(*control);
    return GetParentFormName(control) + QLatin1Char('\\') + control->objectName();
}

namespace {

void ReportHelpFailure(const std::function<void()>& Request) {
    try {
        Request();
    } catch (const std::exception& e) {
        platform::MessageBox(e.what(), "Pomoc", platform::MB_OK | platform::MB_ICONWARNING);
    }
}

} // namespace

void ShowHelpTopicOrReport(TScrollbinder& Client, const QString& Code) {
    ReportHelpFailure([&] { Client.ShowTopicByStr(Code); });
}

void OpenHelpFileOrReport(TScrollbinder& Client) {
    ReportHelpFailure([&] { Client.OpenHelpFile(); });
}

} // namespace foundation::ui
