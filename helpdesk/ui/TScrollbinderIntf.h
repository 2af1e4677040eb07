#pragma once

#include "foundation/ui/ScrollbinderContract.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

namespace helpdesk {

class TdmMain;
class TfrmMain;

// The automation object a help client talks to over the session bus
// (interface pl.quillmoor.Scrollbinder.IScrollbinderIntf). Every call runs on
// the main thread; a failure of its work goes back to the caller as a D-Bus
// error carrying the exception's message.
class TScrollbinderIntf : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "pl.quillmoor.Scrollbinder.IScrollbinderIntf")
    Q_PROPERTY(bool CanEdit READ CanEdit WRITE SetCanEdit)

public:
    TScrollbinderIntf(TdmMain& dmMain, TfrmMain& frmMain, QDBusConnection Bus);
    ~TScrollbinderIntf() override;

    // Registers the object at /ScrollbinderIntf and takes BusName; false
    // (with the reason in Error) when the bus refuses either.
    bool Register(const QString& BusName, QString& Error);

    bool CanEdit() const;
    // Turns editing off; never on (see the definition).
    void SetCanEdit(bool Value);
    bool Connected() const { return !callbackService_.isEmpty(); }

public Q_SLOTS:
    void OpenFile(const QString& AFileName);
    void ShowTopic(int ATopicID);
    // Sends OnExit to the callback without waiting for it: the client may be
    // inside a call to this process. Nothing without a callback.
    void Exit();
    void Connect(const QDBusObjectPath& ACallBack);
    void Disconnect();
    void ShowTopicByStr(const QString& ATopicID);

Q_SIGNALS:
    // The client let go: it disappeared from the bus while connected.
    void Released();

private:
    template <typename Work> void Guarded(Work work);
    void RequireDatabase() const;

    TdmMain& dmMain_;
    TfrmMain& frmMain_;
    QDBusConnection bus_;
    QString callbackService_;
    QString callbackPath_;
    QDBusServiceWatcher* clientWatcher_ = nullptr;
};

} // namespace helpdesk
