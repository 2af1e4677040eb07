#pragma once

#include "helpdesk/ui/TdmMain.h"
#include "helpdesk/ui/ui_TfrmMain.h"

#include <QHash>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <string>

namespace helpdesk {

class TScrollbinderIntf;

// The help program's main window in its view layout: the topic tree on the
// left, the current topic (HTML in a QTextDocument) on the right. A link in a
// topic is <a href="topic:<id_topic>">.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmMain(TdmMain& dmMain, QWidget* parent = nullptr);

    Ui::TfrmMain ui;
    bool FindNearestTopic = true;
    QTimer HideNotFoundHeader;

    void UpdateCaption();
    // The tree again from the open database (or empty), and the caption.
    void UpdateFromDatabase();
    // To the front, then the topic of that number (or the not-found panel).
    void ShowTopicByID(int TopicID);
    // To the front, then the topic of that code, or the nearest code while
    // FindNearestTopic is on; an unknown code changes nothing.
    void ShowTopicByCode(const std::string& Code);
    void GoToTopicID(int TopicID);
    void AddHistory(int Order);
    // The id_topic of the current topic, -1 without one.
    int CurrentTopicID() const;
    const QStringList& TopicHistory() const { return history_; }
    int HistoryPosition() const { return historyPos_; }

    // The last automation object; cleared by the object as it goes.
    void SetAutomationObject(TScrollbinderIntf* Object) { automation_ = Object; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BringToFront();
    bool SelectOrder(int Order);
    void ShowCurrentTopic();
    void FollowLink(const QUrl& Link);
    void StepHistory(int Step);

    TdmMain& dmMain_;
    TScrollbinderIntf* automation_ = nullptr;
    QHash<int, QTreeWidgetItem*> itemByOrder_;
    QStringList history_;
    int historyPos_ = -1;
};

} // namespace helpdesk
