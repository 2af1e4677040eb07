#include "helpdesk/ui/TScrollbinderIntf.h"

#include "helpdesk/ui/TdmMain.h"
#include "helpdesk/ui/TfrmMain.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <exception>

namespace helpdesk {

using foundation::ui::kScrollbinderCallbackEvents;
using foundation::ui::kScrollbinderIntfPath;

namespace {
const char* const kNoDatabase = "No help database is open.";
}

TScrollbinderIntf::TScrollbinderIntf(TdmMain& dmMain, TfrmMain& frmMain, QDBusConnection Bus)
    : dmMain_(dmMain), frmMain_(frmMain), bus_(std::move(Bus)) {
    // The introspection lists only methods whose argument types the process
    // has met: without this, Connect is left out until its first call.
    qRegisterMetaType<QDBusObjectPath>();
    frmMain_.SetAutomationObject(this);
}

TScrollbinderIntf::~TScrollbinderIntf() {
    Disconnect();
    frmMain_.SetAutomationObject(nullptr);
}

bool TScrollbinderIntf::Register(const QString& BusName, QString& Error) {
    if (!bus_.registerObject(QString::fromLatin1(kScrollbinderIntfPath), this,
                             QDBusConnection::ExportAllSlots |
                                 QDBusConnection::ExportAllProperties)) {
        Error = bus_.lastError().message();
        return false;
    }
    if (!bus_.registerService(BusName)) {
        Error = bus_.lastError().message();
        return false;
    }
    return true;
}

// The work's exception becomes the caller's D-Bus error (the process goes on).
template <typename Work> void TScrollbinderIntf::Guarded(Work work) {
    try {
        work();
    } catch (const std::exception& e) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::Failed, QString::fromStdString(e.what()));
        else
            throw;
    }
}

bool TScrollbinderIntf::CanEdit() const {
    return dmMain_.AppInfo.DeveloperFlag;
}

// Editing the help is the author's start by hand ("/e"); any peer of the bus
// may write a property, so writing it never turns editing on.
void TScrollbinderIntf::SetCanEdit(bool Value) {
    if (!Value)
        dmMain_.AppInfo.DeveloperFlag = false;
}

// Nothing here waits for a person: every error is the caller's reply, and
// the question the edit layout asks about an unknown code comes after it.
void TScrollbinderIntf::OpenFile(const QString& AFileName) {
    Guarded([&] {
        const bool wasOpen = dmMain_.dbMain.IsDatabaseOpen();
        const std::string previous = dmMain_.AppInfo.DatabaseFile;
        try {
            dmMain_.OpenDatabaseOrThrow(AFileName.toStdString());
        } catch (...) {
            // A refused file closes the one before: the window shows no file.
            if (!dmMain_.dbMain.IsDatabaseOpen())
                frmMain_.LoadFromDatabase();
            throw;
        }
        // The file already open keeps the tree and the current topic.
        if (wasOpen && dmMain_.AppInfo.DatabaseFile == previous)
            return;
        if (const std::string damage = frmMain_.LoadFromDatabase(); !damage.empty())
            throw HelpDatabaseError(damage);
    });
}

void TScrollbinderIntf::RequireDatabase() const {
    if (!dmMain_.dbMain.IsDatabaseOpen())
        throw HelpDatabaseError(std::string(kNoDatabase));
}

void TScrollbinderIntf::ShowTopic(int ATopicID) {
    Guarded([&] {
        RequireDatabase();
        frmMain_.ShowTopicByID(ATopicID);
    });
}

void TScrollbinderIntf::ShowTopicByStr(const QString& ATopicID) {
    Guarded([&] {
        RequireDatabase();
        const std::string code = ATopicID.toStdString();
        if (!frmMain_.ShowTopicOfCode(code))
            QMetaObject::invokeMethod(
                &frmMain_, [this, code] { frmMain_.OfferNewTopic(code); }, Qt::QueuedConnection);
    });
}

void TScrollbinderIntf::Exit() {
    if (!Connected())
        return;
    QDBusMessage onExit = QDBusMessage::createMethodCall(
        callbackService_, callbackPath_, QString::fromLatin1(kScrollbinderCallbackEvents),
        QStringLiteral("OnExit"));
    onExit.setAutoStartService(false);
    bus_.send(onExit);
}

void TScrollbinderIntf::Connect(const QDBusObjectPath& ACallBack) {
    Disconnect();
    callbackService_ = calledFromDBus() ? message().service() : QString();
    callbackPath_ = ACallBack.path();
    if (callbackService_.isEmpty())
        return;
    clientWatcher_ = new QDBusServiceWatcher(callbackService_, bus_,
                                             QDBusServiceWatcher::WatchForUnregistration, this);
    QObject::connect(clientWatcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        Disconnect();
        emit Released();
    });
}

void TScrollbinderIntf::Disconnect() {
    callbackService_.clear();
    callbackPath_.clear();
    delete clientWatcher_;
    clientWatcher_ = nullptr;
}

} // namespace helpdesk
