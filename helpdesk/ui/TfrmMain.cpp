#include "helpdesk/ui/TfrmMain.h"

#include "helpdesk/core/HelpSchema.h"
#include "helpdesk/core/TSpellChecker.h"
#include "helpdesk/core/TopicDocument.h"
#include "helpdesk/core/TopicHtmlBounds.h"
#include "helpdesk/core/TopicSpelling.h"
#include "helpdesk/ui/TScrollbinderIntf.h"
#include "helpdesk/ui/TfraFindKeywords.h"
#include "helpdesk/ui/TfrmAboutProgram.h"
#include "helpdesk/ui/TfrmFind.h"
#include "helpdesk/ui/TreeWalk.h"
#include "platform/db/Table.h"
#include "platform/registry/RegistryKey.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QUrl>

namespace helpdesk {

using platform::db::Value;

TfrmMain::TfrmMain(TdmMain& dmMain, QWidget* parent) : QMainWindow(parent), dmMain_(dmMain) {
    ui.setupUi(this);
    ui.splitMain->setSizes({275, 625});
    HideNotFoundHeader.setSingleShot(true);
    HideNotFoundHeader.setInterval(2000);
    connect(&HideNotFoundHeader, &QTimer::timeout, ui.panTopicNotFoundHeader, &QWidget::hide);
    connect(ui.ctlTopicTree, &QTreeWidget::currentItemChanged, this, [this] {
        actTopicSaveExecute();
        ShowCurrentTopic();
    });
    connect(ui.ctlRVEdit, &QTextBrowser::anchorClicked, this, &TfrmMain::FollowLink);
    connect(ui.actHideTree, &QAction::triggered, this, &TfrmMain::ToggleTree);
    connect(ui.splitMain, &QSplitter::splitterMoved, this, &TfrmMain::UpdateTreeButton);
    connect(ui.actTopicPrev, &QAction::triggered, this, [this] { StepHistory(-1); });
    connect(ui.actTopicNext, &QAction::triggered, this, [this] { StepHistory(1); });
    connect(ui.actAbout, &QAction::triggered, this, [this] {
        TfrmAboutProgram about(dmMain_.AppInfo);
        about.exec();
    });
    connect(ui.actExit, &QAction::triggered, this, &QWidget::close);
    fraFindKeywords = new TfraFindKeywords(dmMain_.dbMain, ui.tsKeywords);
    fraFindKeywords->setObjectName(QStringLiteral("fraFindKeywords"));
    ui.layKeywordsPage->addWidget(fraFindKeywords);
    fraFindKeywords->OnTopicSelected = [this](int TopicID) { GoToTopicID(TopicID); };
    connect(ui.MainPages, &QTabWidget::currentChanged, this, [this] {
        if (ui.MainPages->currentWidget() == ui.tsKeywords)
            fraFindKeywords->ActivateFrame();
    });
    SetupEditLayout();
    UpdateFromDatabase();
    SetEditMode(dmMain_.Settings->EditMode);
    ui.MainPages->setCurrentWidget(ui.tsTopics);
    RestorePlacement();
}

namespace {
constexpr const char* kSplitterValue = "splitMain.Position";
}

void TfrmMain::RestorePlacement() {
    placement_.Active = true;
    placement_.Key = dmMain_.AppInfo.FormsKey + "\\" + objectName().toStdString();
    placement_.RestorePlacement(*this);
}

// The splitter's position once the window is laid out: before that its panes
// have no width to share.
void TfrmMain::RestoreSplitter() {
    try {
        if (!platform::RegistryKey::KeyExists(platform::Hive::CurrentUser, placement_.Key))
            return;
        const auto key = platform::RegistryKey::Open(platform::Hive::CurrentUser, placement_.Key,
                                                     platform::Access::Read, false);
        bool number = false;
        const int position =
            QString::fromStdString(key.ReadString(kSplitterValue).value_or("")).toInt(&number);
        if (number && position >= 0) {
            const QList<int> sizes = ui.splitMain->sizes();
            const int total = std::max(sizes.value(0) + sizes.value(1), position);
            ui.splitMain->setSizes({position, total - position});
        }
    } catch (const platform::RegistryError&) {
        // A place that cannot be read leaves the window as designed.
    }
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!splitterRestored_) {
        splitterRestored_ = true;
        RestoreSplitter();
        // Once the tool bars have laid out their buttons.
        if (editMode_)
            QMetaObject::invokeMethod(this, &TfrmMain::FitEditLayout, Qt::QueuedConnection);
    }
}

void TfrmMain::SavePlacement() const {
    placement_.SavePlacement(*this);
    try {
        auto key = platform::RegistryKey::Open(platform::Hive::CurrentUser, placement_.Key,
                                               platform::Access::ReadWrite, true);
        key.WriteString(kSplitterValue, std::to_string(ui.splitMain->sizes().value(0)));
    } catch (const platform::RegistryError&) {
        // A place that cannot be stored is not worth a message.
    }
}

TfrmMain::~TfrmMain() {
    actTopicSaveExecute();
    if (tblTopic_ != nullptr)
        dmMain_.dbMain.FreeTable(*tblTopic_);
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
    if (const std::string report = LoadFromDatabase(); !report.empty())
        dmMain_.ReportError(report);
}

// A file that opened may still be damaged further in: what can be read is
// shown and the rest is reported, so Data Repair stays within reach.
std::string TfrmMain::LoadFromDatabase() {
    UpdateCaption();
    shownTopicID_ = -1;
    std::string damage;
    try {
        {
            const QSignalBlocker blocker(ui.ctlTopicTree);
            items_ = FillTopicTree(*ui.ctlTopicTree, dmMain_.dbMain);
            // A file opens on its first topic.
            ui.ctlTopicTree->setCurrentItem(ui.ctlTopicTree->topLevelItem(0));
        }
        for (const auto& fault : items_.Faults)
            damage += (damage.empty() ? "" : "; ") + fault;
        const bool open = dmMain_.dbMain.IsDatabaseOpen();
        if (open && tblTopic_ == nullptr)
            tblTopic_ = &dmMain_.dbMain.NewTable(kTopicTable);
        if (open && !tblTopic_->Active()) {
            tblTopic_->Open();
            tblTopic_->SetIndex("idxID");
        }
        if (open)
            ui.MainPages->setTabVisible(ui.MainPages->indexOf(ui.tsKeywords),
                                        editMode_ ||
                                            dmMain_.dbMain.GetOption("usekeywords") == "True");
        fraFindKeywords->Refresh();
        ApplyDefaultExpansion();
        ShowCurrentTopic();
    } catch (const std::exception& e) {
        damage += (damage.empty() ? "" : "; ") + std::string(e.what());
    }
    if (damage.empty())
        return {};
    return "The help file \"" + dmMain_.AppInfo.DatabaseFile + "\" is damaged: " + damage +
           ". Data Repair mends what can be mended.";
}

// A tree dragged to nothing is brought back to 100 pixels, as a hidden one
// is shown again; a tree in sight is hidden.
void TfrmMain::ToggleTree() {
    const QList<int> sizes = ui.splitMain->sizes();
    if (ui.panTopics->isHidden()) {
        ui.panTopics->show();
    } else if (sizes.value(0) == 0) {
        const int total = sizes.value(0) + sizes.value(1);
        ui.splitMain->setSizes({100, std::max(0, total - 100)});
    } else {
        ui.panTopics->hide();
    }
    UpdateTreeButton();
}

void TfrmMain::UpdateTreeButton() {
    const bool away = ui.panTopics->isHidden() || ui.splitMain->sizes().value(0) == 0;
    ui.actHideTree->setText(away ? QStringLiteral(" Pokaż ") : QStringLiteral(" Ukryj "));
}

void TfrmMain::ApplyDefaultExpansion() {
    ForEachTreeNode(*ui.ctlTopicTree, [](QTreeWidgetItem& item) {
        item.setExpanded(item.data(tcCaption, kDefaultStateRole).toBool());
    });
}

void TfrmMain::BringToFront() {
    showMinimized();
    showNormal();
    raise();
    activateWindow();
}

bool TfrmMain::SelectOrder(int Order) {
    QTreeWidgetItem* item = items_.ByOrder.value(Order);
    if (item == nullptr)
        return false;
    ui.ctlTopicTree->setCurrentItem(item);
    return true;
}

bool TfrmMain::SelectTopicID(int TopicID) {
    QTreeWidgetItem* item = items_.ByID.value(TopicID);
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
    if (!ShowTopicOfCode(Code))
        OfferNewTopic(Code);
}

bool TfrmMain::ShowTopicOfCode(const std::string& Code) {
    BringToFront();
    if (!dmMain_.dbMain.IsDatabaseOpen())
        return true;
    const bool found = !items_.ByOrder.isEmpty() &&
                       SelectOrder(dmMain_.dbMain.FindTopicOrderByCode(Code, FindNearestTopic));
    if (found) {
        QTreeWidgetItem* item = ui.ctlTopicTree->currentItem();
        if (item->childCount() > 0 && !item->isExpanded())
            item->setExpanded(true);
    }
    return found;
}

void TfrmMain::OfferNewTopic(const std::string& Code) {
    if (editMode_ && (dmMain_.Settings->AppendNotExists || AskCreateTopic(Code)))
        NewTopic(Code, 0);
}

int TfrmMain::CurrentTopicID() const {
    QTreeWidgetItem* item = ui.ctlTopicTree->currentItem();
    return item ? item->data(tcCaption, kTopicIDRole).toInt() : -1;
}

bool TfrmMain::LocateTopic(int TopicID) {
    return tblTopic_ != nullptr && tblTopic_->Active() && tblTopic_->FindKey({Value(TopicID)});
}

void TfrmMain::ShowCurrentTopic() {
    const int topicID = CurrentTopicID();
    QTreeWidgetItem* item = ui.ctlTopicTree->currentItem();
    if (item != nullptr && editMode_ && item->childCount() > 0 && !item->isExpanded())
        item->setExpanded(true);
    shownTopicID_ = topicID != -1 && LocateTopic(topicID) ? topicID : -1;
    bool cut = false;
    if (shownTopicID_ == -1) {
        ui.ctlRVEdit->clear();
    } else {
        BoundedHtml body = BoundTopicHtml(tblTopic_->FieldByName("body").AsString());
        cut = body.Cut;
        ui.ctlRVEdit->setHtml(QString::fromStdString(body.Html));
    }
    // A topic shown cut is not edited: saving it would lose the rest.
    ui.ctlRVEdit->setReadOnly(!editMode_ || cut);
    ui.ctlRVEdit->document()->setModified(false);
    RecordChanged();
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
    const int target = LinkTopicID(Link.toString());
    if (target < 0)
        return;
    const int current = CurrentTopicID();
    if (current != -1)
        AddHistory(dmMain_.dbMain.FindTopicOrderByID(current));
    const int order = dmMain_.dbMain.FindTopicOrderByID(target);
    if (order >= 0 && SelectOrder(order))
        AddHistory(order);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    actTopicSaveExecute();
    SavePlacement();
    if (automation_ != nullptr)
        automation_->Exit();
    event->accept();
}

} // namespace helpdesk
