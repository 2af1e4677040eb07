#pragma once

#include "helpdesk/ui/TfrmMain.h"

#include <QObject>
#include <QString>

namespace helpdesk {

// What the main window shows, read-only on the bus at /View (interface
// pl.quillmoor.Scrollbinder.View): for the tools that check a help process
// from outside, such as the tests of its clients.
class TScrollbinderView : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "pl.quillmoor.Scrollbinder.View")
    Q_PROPERTY(int CurrentTopicID READ CurrentTopicID)
    Q_PROPERTY(bool TopicNotFoundShown READ TopicNotFoundShown)
    Q_PROPERTY(bool Visible READ Visible)
    Q_PROPERTY(QString Caption READ Caption)

public:
    explicit TScrollbinderView(TfrmMain& frmMain) : frmMain_(frmMain) {}

    int CurrentTopicID() const { return frmMain_.CurrentTopicID(); }
    bool TopicNotFoundShown() const { return !frmMain_.ui.panTopicNotFoundHeader->isHidden(); }
    bool Visible() const { return frmMain_.isVisible(); }
    QString Caption() const { return frmMain_.windowTitle(); }

private:
    TfrmMain& frmMain_;
};

} // namespace helpdesk
