#include "helpdesk/ui/TfrmMain.h"

#include "helpdesk/ui/TScrollbinderIntf.h"
#include "helpdesk/ui/TfrmAboutProgram.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QUrl>

namespace helpdesk {

using platform::db::Value;

namespace {

QString TextOf(const Value& value) {
    return value.IsText() ? QString::fromStdString(value.Text()) : QString();
}

int IntegerOf(const Value& value) {
    return value.IsInteger() ? static_cast<int>(value.Integer()) : 0;
}

constexpr int kTopicIDRole = Qt::UserRole;

} // namespace

TfrmMain::TfrmMain(TdmMain& dmMain, QWidget* parent) : QMainWindow(parent), dmMain_(dmMain) {
    ui.setupUi(this);
    ui.splitMain->setSizes({275, 525});
    HideNotFoundHeader.setSingleShot(true);
    HideNotFoundHeader.setInterval(2000);
    connect(&HideNotFoundHeader, &QTimer::timeout, ui.panTopicNotFoundHeader, &QWidget::hide);
    connect(ui.ctlTopicTree, &QTreeWidget::currentItemChanged, this, &TfrmMain::ShowCurrentTopic);
    connect(ui.ctlRVEdit, &QTextBrowser::anchorClicked, this, &TfrmMain::FollowLink);
    connect(ui.actHideTree, &QAction::triggered, this,
            [this] { ui.MainPages->setVisible(!ui.MainPages->isVisible()); });
    connect(ui.actTopicPrev, &QAction::triggered, this, [this] { StepHistory(-1); });
    connect(ui.actTopicNext, &QAction::triggered, this, [this] { StepHistory(1); });
    connect(ui.actAbout, &QAction::triggered, this, [this] {
        TfrmAboutProgram about(dmMain_.AppInfo);
        about.exec();
    });
    connect(ui.actExit, &QAction::triggered, this, &QWidget::close);
    UpdateFromDatabase();
}

void TfrmMain::UpdateCaption() {
    QString caption = QString::fromStdString(dmMain_.AppInfo.AppName);
    if (dmMain_.AppInfo.DeveloperFlag)
        caption += QStringLiteral(" (developer version) ");
    if (!dmMain_.AppInfo.DatabaseFile.empty())
        caption += QStringLiteral("[%1]").arg(
            QFileInfo(QString::fromStdString(dmMain_.AppInfo.DatabaseFile)).fileName());
    setWindowTitle(caption);
}

void TfrmMain::UpdateFromDatabase() {
    UpdateCaption();
    ui.ctlTopicTree->clear();
    itemByOrder_.clear();
    if (!dmMain_.dbMain.IsDatabaseOpen())
        return;
    auto rows = dmMain_.dbMain.dbMain().Query("SELECT \"id_topic\", \"parent\", \"caption\", "
                                              "\"order\" FROM \"topic\" ORDER BY \"order\"");
    QHash<int, QTreeWidgetItem*> itemByID;
    QList<std::pair<int, QTreeWidgetItem*>> children;
    for (const auto& row : rows.rows) {
        auto* item = new QTreeWidgetItem(QStringList{TextOf(row[2])});
        item->setData(0, kTopicIDRole, IntegerOf(row[0]));
        itemByID.insert(IntegerOf(row[0]), item);
        itemByOrder_.insert(IntegerOf(row[3]), item);
        children.append({IntegerOf(row[1]), item});
    }
    // Siblings keep their order; a topic whose parent is missing shows at the top.
    for (auto [parentID, item] : children) {
        if (QTreeWidgetItem* parent = itemByID.value(parentID); parent && parent != item)
            parent->addChild(item);
        else
            ui.ctlTopicTree->addTopLevelItem(item);
    }
}

void TfrmMain::BringToFront() {
    showMinimized();
    showNormal();
    raise();
    activateWindow();
}

bool TfrmMain::SelectOrder(int Order) {
    QTreeWidgetItem* item = itemByOrder_.value(Order);
    if (item == nullptr)
        return false;
    ui.ctlTopicTree->setCurrentItem(item);
    return true;
}

void TfrmMain::ShowTopicByID(int TopicID) {
    BringToFront();
    GoToTopicID(TopicID);
}

void TfrmMain::GoToTopicID(int TopicID) {
    if (!dmMain_.dbMain.IsDatabaseOpen())
        return;
    if (TopicID != -1 && SelectOrder(dmMain_.dbMain.FindTopicOrderByID(TopicID))) {
        ui.panTopicNotFoundHeader->hide();
        return;
    }
    ui.panTopicNotFoundHeader->show();
    HideNotFoundHeader.start();
}

void TfrmMain::ShowTopicByCode(const std::string& Code) {
    BringToFront();
    if (!dmMain_.dbMain.IsDatabaseOpen() || itemByOrder_.isEmpty())
        return;
    if (!SelectOrder(dmMain_.dbMain.FindTopicOrderByCode(Code, FindNearestTopic)))
        return;
    QTreeWidgetItem* item = ui.ctlTopicTree->currentItem();
    if (item->childCount() > 0 && !item->isExpanded())
        item->setExpanded(true);
}

int TfrmMain::CurrentTopicID() const {
    QTreeWidgetItem* item = ui.ctlTopicTree->currentItem();
    return item ? item->data(0, kTopicIDRole).toInt() : -1;
}

void TfrmMain::ShowCurrentTopic() {
    int topicID = CurrentTopicID();
    if (topicID == -1) {
        ui.ctlRVEdit->clear();
        return;
    }
    auto body = dmMain_.dbMain.dbMain().Query(
        "SELECT \"body\" FROM \"topic\" WHERE \"id_topic\" = ?", {Value(topicID)});
    ui.ctlRVEdit->setHtml(body.rows.empty() ? QString() : TextOf(body.rows[0][0]));
}

void TfrmMain::AddHistory(int Order) {
    const QString entry = QString::number(Order);
    if (!history_.contains(entry))
        history_.insert(historyPos_ + 1, entry);
    historyPos_ = static_cast<int>(history_.indexOf(entry));
    const bool several = history_.size() > 1;
    ui.actTopicPrev->setEnabled(several && historyPos_ > 0);
    ui.actTopicNext->setEnabled(several && historyPos_ < history_.size() - 1);
}

void TfrmMain::StepHistory(int Step) {
    const int position = historyPos_ + Step;
    if (position < 0 || position >= history_.size())
        return;
    const int order = history_[position].toInt();
    if (SelectOrder(order))
        AddHistory(order);
}

void TfrmMain::FollowLink(const QUrl& Link) {
    if (Link.scheme() != QStringLiteral("topic"))
        return;
    const int current = CurrentTopicID();
    if (current != -1)
        AddHistory(dmMain_.dbMain.FindTopicOrderByID(current));
    const int order = dmMain_.dbMain.FindTopicOrderByID(Link.path().toInt());
    if (order >= 0 && SelectOrder(order))
        AddHistory(order);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (automation_ != nullptr)
        automation_->Exit();
    event->accept();
}

} // namespace helpdesk
