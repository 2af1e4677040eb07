// The main window's edit layout: its bars, its fit on the screen, the switch
// between the layouts and the editor's keys and mouse. Its commands stand in
// TfrmMainTopicCommands, TfrmMainFormatCommands and TfrmMainFileCommands.
#include "helpdesk/core/TSpellChecker.h"
#include "helpdesk/core/TopicDocument.h"
#include "helpdesk/core/TopicSpelling.h"
#include "helpdesk/core/TreePaneFit.h"
#include "helpdesk/ui/TfrmMain.h"
#include "helpdesk/ui/TopicImages.h"
#include "helpdesk/ui/TreeWalk.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>

namespace helpdesk {

namespace {

constexpr int kStatusProgressMax = 80;

} // namespace

// --- set-up and layout --------------------------------------------------------

void TfrmMain::SetupEditLayout() {
    SetupStatusBar();
    SetupEditImages();
    SetupEditBars();
    FillStyleBoxes();
    ConnectEditCommands();
    ConnectFormatCommands();
    ConnectFileCommands();
}

void TfrmMain::SetupStatusBar() {
    spTopicID = new QLabel(ui.StatusBar);
    spTopicCode = new QLabel(ui.StatusBar);
    spDebug = new QLabel(ui.StatusBar);
    stEditing = new QLabel(ui.StatusBar);
    gagStatusProgress = new QProgressBar(ui.StatusBar);
    spTopicID->setObjectName(QStringLiteral("spTopicID"));
    spTopicCode->setObjectName(QStringLiteral("spTopicCode"));
    spDebug->setObjectName(QStringLiteral("spDebug"));
    stEditing->setObjectName(QStringLiteral("stEditing"));
    gagStatusProgress->setObjectName(QStringLiteral("gagStatusProgress"));
    spTopicID->setMinimumWidth(60);
    spTopicCode->setMinimumWidth(220);
    stEditing->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(16));
    stEditing->hide();
    gagStatusProgress->setMaximum(kStatusProgressMax);
    gagStatusProgress->setMaximumWidth(120);
    gagStatusProgress->hide();
    ui.StatusBar->addWidget(spTopicID);
    ui.StatusBar->addWidget(spTopicCode);
    ui.StatusBar->addWidget(spDebug, 1);
    ui.StatusBar->addPermanentWidget(stEditing);
    ui.StatusBar->addPermanentWidget(gagStatusProgress);
}

void TfrmMain::SetupEditImages() {
    const struct {
        QAction* action;
        QStyle::StandardPixmap image;
    } images[] = {{ui.actTopicNew, QStyle::SP_FileIcon},
                  {ui.actTopicEdit, QStyle::SP_FileDialogDetailedView},
                  {ui.actTopicDelete, QStyle::SP_TrashIcon},
                  {ui.actTopicMoveUp, QStyle::SP_ArrowUp},
                  {ui.actTopicMoveDown, QStyle::SP_ArrowDown},
                  {ui.actTopicMoveLeft, QStyle::SP_ArrowLeft},
                  {ui.actTopicAddKeyword, QStyle::SP_FileDialogContentsView},
                  {ui.actTopicSpellCheck, QStyle::SP_DialogApplyButton},
                  {ui.actTopicSave, QStyle::SP_DialogSaveButton},
                  {ui.actUndo, QStyle::SP_ArrowBack},
                  {ui.actRedo, QStyle::SP_ArrowForward}};
    for (const auto& [action, image] : images)
        action->setIcon(style()->standardIcon(image));
    const std::array<QAction*, 6> statuses = StatusActions();
    for (int status = 0; status < static_cast<int>(statuses.size()); ++status)
        statuses[static_cast<std::size_t>(status)]->setIcon(StatusImage(status));
}

void TfrmMain::SetupEditBars() {
    ui.tbarTopic->insertAction(ui.actTopicComment, ui.mnuStatus->menuAction());
    ui.tbarTopic->insertAction(ui.actTopicComment, ui.mnuFields->menuAction());
    ui.btnLink->setDefaultAction(ui.actLink);
    ui.btnBold->setDefaultAction(ui.actBold);
    ui.btnItalic->setDefaultAction(ui.actItalic);
    ui.btnUnderline->setDefaultAction(ui.actUnderline);
    for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        ui.cmbFontSize->addItem(QString::number(size));
    ui.ctlRVEdit->document()->setDocumentMargin(5);
    ui.ctlRVEdit->viewport()->setMouseTracking(true);
    ui.ctlRVEdit->viewport()->installEventFilter(this);
    addAction(ui.actSwitchEditMode);
}

std::array<QAction*, 6> TfrmMain::StatusActions() const {
    return {ui.actStatusNew,   ui.actStatusWorking, ui.actStatusOk,
            ui.actStatusWrong, ui.actStatusCheck,   ui.actStatusObsolete};
}

// The edit layout at its default size: the tree's columns wide enough for
// their texts and the tree pane wide enough for the whole topic tool bar.
void TfrmMain::FitEditLayout() {
    QTreeWidget& tree = *ui.ctlTopicTree;
    const int columns = FitTreeColumns();
    const int frame = 2 * tree.frameWidth() + tree.verticalScrollBar()->sizeHint().width();
    const int need =
        std::max(ui.panTopics->width() - ui.tbarTopic->width() + ui.tbarTopic->sizeHint().width(),
                 ui.panTopics->width() - tree.viewport()->width() + columns + frame);
    const QList<int> sizes = ui.splitMain->sizes();
    const std::optional<TTreePaneFit> fit = FitTreePane(
        need, sizes.value(0), sizes.value(1), ui.splitMain->widget(1)->minimumSizeHint().width());
    if (!fit)
        return;
    if (fit->WindowGrowth > 0) {
        resize(width() + fit->WindowGrowth, height());
        if (layout() != nullptr)
            layout()->activate();
    }
    ui.splitMain->setSizes({fit->TreeWidth, fit->TopicWidth});
}

// Each shown column as wide as its widest text; the sum of their widths.
int TfrmMain::FitTreeColumns() {
    QTreeWidget& tree = *ui.ctlTopicTree;
    int columns = 0;
    for (int column = 0; column < tree.columnCount(); ++column) {
        if (tree.isColumnHidden(column))
            continue;
        const int widest = TreeColumnWidth(column);
        tree.setColumnWidth(column, widest);
        columns += widest;
    }
    return columns;
}

// Every node counts, also those of collapsed branches.
int TfrmMain::TreeColumnWidth(int Column) {
    QTreeWidget& tree = *ui.ctlTopicTree;
    const int icon = tree.iconSize().width() > 0 ? tree.iconSize().width() : 16;
    int widest = tree.header()->sectionSizeHint(Column);
    ForEachTreeNode(tree, [&](QTreeWidgetItem& item) {
        int depth = Column == tcCaption ? 1 : 0;
        for (QTreeWidgetItem* up = item.parent(); up && Column == tcCaption; up = up->parent())
            ++depth;
        widest = std::max(widest, tree.fontMetrics().horizontalAdvance(item.text(Column)) +
                                      depth * tree.indentation() + icon + 12);
    });
    return widest;
}

// --- the switch between the layouts -------------------------------------------

void TfrmMain::SetEditMode(bool Value) {
    Value = Value && dmMain_.AppInfo.DeveloperFlag;
    dmMain_.Settings->EditMode = Value;
    dmMain_.Settings->Save();
    editMode_ = Value;
    ShowEditBars(Value);
    ShowEditColumns(Value);
    ForEachTreeNode(*ui.ctlTopicTree, [Value](QTreeWidgetItem& item) {
        item.setIcon(tcCode,
                     Value ? StatusImage(item.data(tcCaption, kTopicStatusRole).toInt()) : QIcon());
    });
    if (Value)
        ui.MainPages->setTabVisible(ui.MainPages->indexOf(ui.tsKeywords), true);
    else
        ui.ctlRVEdit->setStyleSheet(QStringLiteral("QTextBrowser { background: white; }"));
    spellHighlighter_.reset();
    if (Value && SpellChecker() != nullptr)
        spellHighlighter_ =
            std::make_unique<TSpellHighlighter>(*ui.ctlRVEdit->document(), *spellChecker_);
    CurrentFormatChanged();
    if (Value && isVisible())
        FitEditLayout();
}

void TfrmMain::ShowEditBars(bool Value) {
    for (QWidget* bar :
         std::initializer_list<QWidget*>{ui.tbarDesignMenu, ui.tbarEdit, ui.tbarFormat,
                                         ui.tbarTopic, ui.tbarStyles, ui.StatusBar})
        bar->setVisible(Value);
    ui.tbarUserMenu->setVisible(!Value);
    ui.ctlRVEdit->setReadOnly(!Value);
    ui.ctlRVEdit->setTextInteractionFlags(Value ? Qt::TextEditorInteraction
                                                : Qt::TextBrowserInteraction);
}

// The view layout shows the captions alone; the edit layout the columns
// the settings keep.
void TfrmMain::ShowEditColumns(bool Value) {
    ui.ctlTopicTree->setHeaderHidden(!Value);
    ui.ctlTopicTree->SetTopicEditing(Value);
    const TSettings& settings = *dmMain_.Settings;
    ui.ctlTopicTree->setColumnHidden(tcCaption, Value && !settings.ShowCaptionColumn);
    ui.ctlTopicTree->setColumnHidden(tcCode, !(Value && settings.ShowCodeColumn));
    ui.ctlTopicTree->setColumnHidden(tcTopicID, !(Value && settings.ShowTopicIDColumn));
    ui.actShowCaptionColumn->setChecked(!ui.ctlTopicTree->isColumnHidden(tcCaption));
    ui.actShowCodeColumn->setChecked(!ui.ctlTopicTree->isColumnHidden(tcCode));
    ui.actShowTopicIDColumn->setChecked(!ui.ctlTopicTree->isColumnHidden(tcTopicID));
}

TSpellChecker* TfrmMain::SpellChecker() {
    if (!spellChecker_) {
        try {
            spellChecker_ = std::make_unique<TSpellChecker>();
        } catch (const std::exception& e) {
            spDebug->setText(QString::fromUtf8(e.what()));
        }
    }
    return spellChecker_.get();
}

// --- keys and mouse ------------------------------------------------------------------

void TfrmMain::keyPressEvent(QKeyEvent* event) {
    if (editMode_ && event->key() == Qt::Key_Control)
        stEditing->show();
    QMainWindow::keyPressEvent(event);
}

void TfrmMain::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control &&
        (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) == 0)
        stEditing->hide();
    QMainWindow::keyReleaseEvent(event);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui.ctlRVEdit->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            ShowLinkTarget(LinkTopicID(ui.ctlRVEdit->anchorAt(mouse->position().toPoint())));
        } else if (event->type() == QEvent::MouseButtonRelease && editMode_) {
            // The editor follows links only with Ctrl held.
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QString anchor = ui.ctlRVEdit->anchorAt(mouse->position().toPoint());
            if ((mouse->modifiers() & Qt::ControlModifier) && !anchor.isEmpty()) {
                FollowLink(QUrl(anchor));
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace helpdesk
