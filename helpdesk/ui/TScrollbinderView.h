#pragma once

#include "helpdesk/ui/TfrmMain.h"

#include <QObject>
#include <QString>
#include <QTreeWidgetItemIterator>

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
    Q_PROPERTY(bool ViewLayout READ ViewLayout)
    Q_PROPERTY(int TopicCount READ TopicCount)
    Q_PROPERTY(QString TopicText READ TopicText)

public:
    explicit TScrollbinderView(TfrmMain& frmMain) : frmMain_(frmMain) {}

    int CurrentTopicID() const { return frmMain_.CurrentTopicID(); }
    bool TopicNotFoundShown() const { return !frmMain_.ui.panTopicNotFoundHeader->isHidden(); }
    bool Visible() const { return frmMain_.isVisible(); }
    QString Caption() const { return frmMain_.windowTitle(); }
    // The reader's tool bar and a topic that cannot be edited.
    bool ViewLayout() const {
        return !frmMain_.ui.tbarUserMenu->isHidden() && frmMain_.ui.ctlRVEdit->isReadOnly();
    }
    // The topics of the tree, at every level.
    int TopicCount() const {
        int count = 0;
        for (QTreeWidgetItemIterator it(frmMain_.ui.ctlTopicTree); *it; ++it)
            ++count;
        return count;
    }

    // The start of the current topic's text.
    QString TopicText() const { return frmMain_.ui.ctlRVEdit->toPlainText().left(1000); }

private:
    TfrmMain& frmMain_;
};

} // namespace helpdesk
