// The main window's edit layout: the topic commands, the topic editor's
// commands and the file commands of its menu bar.
#include "foundation/ui/T_frmStdDBDlg.h"
#include "helpdesk/core/HelpSchema.h"
#include "helpdesk/core/TSpellChecker.h"
#include "helpdesk/core/TopicCommands.h"
#include "helpdesk/core/TopicDocument.h"
#include "helpdesk/core/TopicSpelling.h"
#include "helpdesk/ui/Komunika.h"
#include "helpdesk/ui/TfraFindKeywords.h"
#include "helpdesk/ui/TfrmAboutProgram.h"
#include "helpdesk/ui/TfrmCommentDlg.h"
#include "helpdesk/ui/TfrmDeleteTopicDlg.h"
#include "helpdesk/ui/TfrmFileVersions.h"
#include "helpdesk/ui/TfrmFind.h"
#include "helpdesk/ui/TfrmGetString.h"
#include "helpdesk/ui/TfrmKeywords.h"
#include "helpdesk/ui/TfrmLink.h"
#include "helpdesk/ui/TfrmMain.h"
#include "helpdesk/ui/TfrmSpellCheck.h"
#include "helpdesk/ui/TfrmTopicDlg.h"
#include "helpdesk/ui/TopicImages.h"
#include "helpdesk/ui/TreeWalk.h"
#include "platform/db/Table.h"
#include "platform/sysroot/AsciiText.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFontDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <filesystem>

namespace helpdesk {

using foundation::ui::daAdd;
using foundation::ui::daEdit;

namespace {

constexpr int kStatusProgressMax = 80;

QString Q(const std::string& Text) {
    return QString::fromStdString(Text);
}

// Runs Work with the hourglass.
template <class TWork> auto WithHourglass(TWork Work) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    return Work();
}

void ErrorBox(QWidget* Parent, const QString& Text) {
    QMessageBox::critical(Parent, QStringLiteral("Error"), Text);
}

} // namespace

// --- set-up and layout --------------------------------------------------------

void TfrmMain::SetupEditLayout() {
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
    const QAction* statuses[] = {ui.actStatusNew,   ui.actStatusWorking, ui.actStatusOk,
                                 ui.actStatusWrong, ui.actStatusCheck,   ui.actStatusObsolete};
    for (int status = 0; status < 6; ++status)
        const_cast<QAction*>(statuses[status])->setIcon(StatusImage(status));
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
    FillStyleBoxes();
    ConnectEditCommands();
    ConnectFormatCommands();
    ConnectFileCommands();
}

// The edit layout at its default size: the tree's columns wide enough for
// their texts and the tree pane wide enough for the whole topic tool bar.
void TfrmMain::FitEditLayout() {
    QTreeWidget& tree = *ui.ctlTopicTree;
    const int icon = tree.iconSize().width() > 0 ? tree.iconSize().width() : 16;
    int columns = 0;
    for (int column = 0; column < tree.columnCount(); ++column) {
        if (tree.isColumnHidden(column))
            continue;
        // Every node counts, also those of collapsed branches.
        int widest = tree.header()->sectionSizeHint(column);
        ForEachTreeNode(tree, [&](QTreeWidgetItem& item) {
            int depth = column == tcCaption ? 1 : 0;
            for (QTreeWidgetItem* up = item.parent(); up && column == tcCaption; up = up->parent())
                ++depth;
            widest = std::max(widest, tree.fontMetrics().horizontalAdvance(item.text(column)) +
                                          depth * tree.indentation() + icon + 12);
        });
        tree.setColumnWidth(column, widest);
        columns += widest;
    }
    const int frame = 2 * tree.frameWidth() + tree.verticalScrollBar()->sizeHint().width();
    const int need =
        std::max(ui.panTopics->width() - ui.tbarTopic->width() + ui.tbarTopic->sizeHint().width(),
                 ui.panTopics->width() - tree.viewport()->width() + columns + frame);
    const QList<int> sizes = ui.splitMain->sizes();
    if (sizes.value(0) >= need)
        return;
    const int total = sizes.value(0) + sizes.value(1);
    // The topic keeps at least the room its own bars need.
    const int topic = std::max(300, ui.splitMain->widget(1)->minimumSizeHint().width());
    if (total < need + topic) {
        resize(width() - total + need + topic, height());
        if (layout() != nullptr)
            layout()->activate();
    }
    ui.splitMain->setSizes({need, std::max(topic, total - need)});
}

void TfrmMain::SetEditMode(bool Value) {
    Value = Value && dmMain_.AppInfo.DeveloperFlag;
    dmMain_.Settings->EditMode = Value;
    dmMain_.Settings->Save();
    editMode_ = Value;
    for (QWidget* bar :
         std::initializer_list<QWidget*>{ui.tbarDesignMenu, ui.tbarEdit, ui.tbarFormat,
                                         ui.tbarTopic, ui.tbarStyles, ui.StatusBar})
        bar->setVisible(Value);
    ui.tbarUserMenu->setVisible(!Value);
    ui.ctlRVEdit->setReadOnly(!Value);
    ui.ctlRVEdit->setTextInteractionFlags(Value ? Qt::TextEditorInteraction
                                                : Qt::TextBrowserInteraction);
    ui.ctlTopicTree->setHeaderHidden(!Value);
    ui.ctlTopicTree->SetTopicEditing(Value);
    const TSettings& settings = *dmMain_.Settings;
    ui.ctlTopicTree->setColumnHidden(tcCaption, Value && !settings.ShowCaptionColumn);
    ui.ctlTopicTree->setColumnHidden(tcCode, !(Value && settings.ShowCodeColumn));
    ui.ctlTopicTree->setColumnHidden(tcTopicID, !(Value && settings.ShowTopicIDColumn));
    ui.actShowCaptionColumn->setChecked(!ui.ctlTopicTree->isColumnHidden(tcCaption));
    ui.actShowCodeColumn->setChecked(!ui.ctlTopicTree->isColumnHidden(tcCode));
    ui.actShowTopicIDColumn->setChecked(!ui.ctlTopicTree->isColumnHidden(tcTopicID));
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

void TfrmMain::ConnectEditCommands() {
    auto on = [this](QAction* action, auto handler) {
        connect(action, &QAction::triggered, this, handler);
    };
    on(ui.actSwitchEditMode, [this] { SetEditMode(!editMode_); });
    on(ui.actTopicSave, [this] { actTopicSaveExecute(); });
    on(ui.actTopicNew, [this] { actTopicNewExecute(); });
    on(ui.actTopicEdit, [this] { actTopicEditExecute(); });
    on(ui.actTopicDelete, [this] { actTopicDeleteExecute(); });
    on(ui.actTopicComment, [this] { actTopicCommentExecute(); });
    on(ui.actTopicMoveUp, [this] { MoveTopic(true); });
    on(ui.actTopicMoveDown, [this] { MoveTopic(false); });
    on(ui.actTopicMoveLeft, [this] { actTopicMoveLeftExecute(); });
    on(ui.actTopicAddKeyword, [this] { actTopicAddKeywordExecute(); });
    on(ui.actLink, [this] { btnLinkClick(); });
    on(ui.actTopicSpellCheck, [this] { actTopicSpellCheckExecute(); });
    on(ui.actTopicRefresh, [this] { ReloadTree(CurrentTopicID()); });
    // A missing code asked for is created without a question; stored.
    ui.actAppendNotExists->setChecked(dmMain_.Settings->AppendNotExists);
    connect(ui.actAppendNotExists, &QAction::toggled, this, [this](bool checked) {
        dmMain_.Settings->AppendNotExists = checked;
        dmMain_.Settings->Save();
    });
    connect(ui.actFindNearestTopic, &QAction::toggled, this,
            [this](bool checked) { FindNearestTopic = checked; });
    QAction* statuses[] = {ui.actStatusNew,   ui.actStatusWorking, ui.actStatusOk,
                           ui.actStatusWrong, ui.actStatusCheck,   ui.actStatusObsolete};
    for (int status = 0; status < 6; ++status)
        on(statuses[status], [this, status] { ChangeStatusClick(status); });
    const std::pair<QAction*, int> columns[] = {{ui.actShowTopicIDColumn, tcTopicID},
                                                {ui.actShowCodeColumn, tcCode},
                                                {ui.actShowCaptionColumn, tcCaption}};
    for (auto [action, column] : columns)
        connect(action, &QAction::triggered, this,
                [this, column](bool checked) { ShowColumn(column, checked); });
    connect(ui.mnuFields, &QMenu::aboutToShow, this, [this, columns] {
        for (auto [action, column] : columns)
            action->setChecked(!ui.ctlTopicTree->isColumnHidden(column));
    });
    ui.ctlTopicTree->OnCheckDrop = [this](const TTopicTreeWidget::TTopicDrop& Drop) {
        return CheckTopicDrop(dmMain_.dbMain, Drop.TopicID, Drop.TargetID, Drop.Position) ==
               TDropCheck::Allowed;
    };
    ui.ctlTopicTree->OnDrop = [this](const TTopicTreeWidget::TTopicDrop& Drop) {
        TopicDropped(Drop.TopicID, Drop.TargetID, Drop.Position);
    };
    ui.ctlTopicTree->OnCaptionEdited = [this](int TopicID, const QString& Caption) {
        return TopicCaptionEdited(TopicID, Caption);
    };
    connect(ui.ctlTopicTree, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (editMode_)
            actTopicEditExecute();
    });
    connect(ui.ctlTopicTree, &QTreeWidget::itemExpanded, this,
            [](QTreeWidgetItem* item) { UpdateTopicImage(*item); });
    connect(ui.ctlTopicTree, &QTreeWidget::itemCollapsed, this,
            [](QTreeWidgetItem* item) { UpdateTopicImage(*item); });
}

// --- topic commands -------------------------------------------------------------

int TfrmMain::CommandTopicID() {
    const int topicID = CurrentTopicID();
    if (tblTopic_ == nullptr || !tblTopic_->Active() || tblTopic_->IsEmpty() || topicID == -1) {
        PokazInformacje("No topic exists!", 0, {});
        return -1;
    }
    return topicID;
}

bool TfrmMain::AskCreateTopic(const std::string& Code) {
    return QMessageBox::question(this, windowTitle(),
                                 Q("Topic: " + Code + " not exists. Create topic?"),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TfrmMain::actTopicSaveExecute() {
    QTextDocument& document = *ui.ctlRVEdit->document();
    if (document.isModified() && shownTopicID_ != -1 && LocateTopic(shownTopicID_)) {
        if (tblTopic_->State() == platform::db::EditState::Browse)
            tblTopic_->Edit();
        tblTopic_->FieldByName("body").SetAsString(document.toHtml().toStdString());
        tblTopic_->Post();
        dmMain_.dbMain.FlushDatabase();
    }
    document.setModified(false);
    ui.actTopicSave->setEnabled(false);
}

void TfrmMain::ReloadTree(int FocusTopicID) {
    actTopicSaveExecute();
    QSet<int> expanded;
    ForEachTreeNode(*ui.ctlTopicTree, [&](QTreeWidgetItem& item) {
        if (item.isExpanded())
            expanded.insert(item.data(tcCaption, kTopicIDRole).toInt());
    });
    {
        const QSignalBlocker blocker(ui.ctlTopicTree);
        items_ = FillTopicTree(*ui.ctlTopicTree, dmMain_.dbMain);
        ForEachTreeNode(*ui.ctlTopicTree, [&](QTreeWidgetItem& item) {
            item.setExpanded(expanded.contains(item.data(tcCaption, kTopicIDRole).toInt()));
        });
        if (QTreeWidgetItem* focus = items_.ByID.value(FocusTopicID)) {
            for (QTreeWidgetItem* up = focus->parent(); up != nullptr; up = up->parent())
                up->setExpanded(true);
            ui.ctlTopicTree->setCurrentItem(focus);
        }
    }
    SetEditMode(editMode_);
    ShowCurrentTopic();
}

void TfrmMain::RecordChanged() {
    const bool shown = shownTopicID_ != -1;
    spTopicID->setText(shown ? QString::number(shownTopicID_) : QString());
    spTopicCode->setText(shown ? Q(tblTopic_->FieldByName("code").AsString()) : QString());
    const bool commented =
        shown && !platform::Trimmed(tblTopic_->FieldByName("comment").AsString()).empty();
    ui.actTopicComment->setIcon(StatusImage(commented ? kStatusImageCount / 2 : 0));
    ui.actTopicSave->setEnabled(false);
    CurrentFormatChanged();
}

void TfrmMain::NewTopic(const std::string& Code, int Parent) {
    actTopicSaveExecute();
    if (tblTopic_ == nullptr || !tblTopic_->Active())
        return;
    AppendNewTopic(*tblTopic_, Code, Parent);
    if (RunTopicDialog(std::make_unique<TfrmTopicDlg>(dmMain_.dbMain, *ui.ctlRVEdit->document()),
                       daAdd))
        ReloadTree(tblTopic_->FieldByName("id_topic").AsInteger());
}

// A dialog closed by its frame, not its buttons, leaves no pending change.
bool TfrmMain::RunTopicDialog(std::unique_ptr<foundation::ui::T_frmStdDBDlg> Dialog,
                              std::uint8_t Action) {
    const bool ok = foundation::ui::ShowDBDialogInstance(std::move(Dialog), Action, *tblTopic_);
    if (tblTopic_->State() != platform::db::EditState::Browse)
        tblTopic_->Cancel();
    return ok;
}

void TfrmMain::actTopicNewExecute() {
    const int topicID = CommandTopicID();
    if (topicID != -1)
        NewTopic({}, topicID);
}

void TfrmMain::actTopicEditExecute() {
    const int topicID = CommandTopicID();
    if (topicID == -1)
        return;
    actTopicSaveExecute();
    LocateTopic(topicID);
    if (RunTopicDialog(std::make_unique<TfrmTopicDlg>(dmMain_.dbMain, *ui.ctlRVEdit->document()),
                       daEdit))
        ReloadTree(tblTopic_->FieldByName("id_topic").AsInteger());
}

void TfrmMain::actTopicDeleteExecute() {
    const int topicID = CommandTopicID();
    if (topicID == -1)
        return;
    actTopicSaveExecute();
    QTreeWidgetItem* item = ui.ctlTopicTree->currentItem();
    QTreeWidgetItem* next = ui.ctlTopicTree->itemBelow(item);
    if (next == nullptr)
        next = ui.ctlTopicTree->itemAbove(item);
    const int nextID = next ? next->data(tcCaption, kTopicIDRole).toInt() : -1;
    if (DeleteTopicDialog(dmMain_.dbMain, topicID)) {
        tblTopic_->Refresh();
        shownTopicID_ = -1;
        ReloadTree(nextID);
    }
}

void TfrmMain::actTopicCommentExecute() {
    const int topicID = CommandTopicID();
    if (topicID == -1)
        return;
    actTopicSaveExecute();
    LocateTopic(topicID);
    if (RunTopicDialog(std::make_unique<TfrmCommentDlg>(), daEdit))
        ReloadTree(topicID);
}

void TfrmMain::MoveTopic(bool Up) {
    const int topicID = CommandTopicID();
    if (topicID == -1)
        return;
    if (helpdesk::MoveTopic(dmMain_.dbMain, topicID,
                            Up ? TMoveDirection::Up : TMoveDirection::Down))
        ReloadTree(topicID);
}

void TfrmMain::actTopicMoveLeftExecute() {
    const int topicID = CommandTopicID();
    if (topicID == -1)
        return;
    actTopicSaveExecute();
    if (LocateTopic(topicID) && MoveTopicLeft(dmMain_.dbMain, *tblTopic_))
        ReloadTree(topicID);
}

void TfrmMain::TopicDropped(int TopicID, int TargetID, TDropPosition Position) {
    if (!editMode_ || tblTopic_ == nullptr)
        return;
    actTopicSaveExecute();
    if (!DropTopic(dmMain_.dbMain, TopicID, TargetID, Position))
        return;
    dmMain_.dbMain.FlushDatabase();
    tblTopic_->Refresh();
    ReloadTree(TopicID);
}

bool TfrmMain::TopicCaptionEdited(int TopicID, const QString& Caption) {
    if (!editMode_)
        return false;
    actTopicSaveExecute();
    if (!LocateTopic(TopicID) || !RenameTopic(*tblTopic_, Caption.toStdString()))
        return false;
    dmMain_.dbMain.FlushDatabase();
    return true;
}

void TfrmMain::ChangeStatusClick(int Status) {
    const int topicID = CommandTopicID();
    if (topicID == -1)
        return;
    actTopicSaveExecute();
    if (!LocateTopic(topicID))
        return;
    ChangeTopicStatus(*tblTopic_, Status);
    ReloadTree(topicID);
}

void TfrmMain::ShowColumn(int Column, bool Visible) {
    ui.ctlTopicTree->setColumnHidden(Column, !Visible);
    TSettings& settings = *dmMain_.Settings;
    (Column == tcTopicID ? settings.ShowTopicIDColumn
     : Column == tcCode  ? settings.ShowCodeColumn
                         : settings.ShowCaptionColumn) = Visible;
    settings.Save();
}

void TfrmMain::actTopicAddKeywordExecute() {
    const QString selected = ui.ctlRVEdit->textCursor().selectedText();
    const int topicID = CommandTopicID();
    if (topicID == -1)
        return;
    const std::string keyword = GetString("Add keyword", selected.toStdString(), 0);
    if (!keyword.empty()) {
        dmMain_.dbMain.AddTopicKeyword(topicID, keyword);
        fraFindKeywords->Refresh();
    }
}

void TfrmMain::btnLinkClick() {
    QTextCursor cursor = ui.ctlRVEdit->textCursor();
    const TLinkRec link = LinkDialog(dmMain_.dbMain, cursor.selectedText());
    if (!link.Ok)
        return;
    InsertTopicLink(cursor, styles_, link);
    ui.ctlRVEdit->setTextCursor(cursor);
}

void TfrmMain::actTopicSpellCheckExecute() {
    if (SpellChecker() == nullptr) {
        PokazBlad(spDebug->text().toStdString());
        return;
    }
    TfrmSpellCheck check(*ui.ctlRVEdit, *spellChecker_, this);
    if (check.NextWord())
        check.exec();
    else
        QMessageBox::information(this, check.windowTitle(),
                                 QStringLiteral("The spelling check is complete."));
}

void TfrmMain::ShowLinkTarget(int TopicID) {
    if (TopicID == -1) {
        spTopicCode->setText(shownTopicID_ != -1 ? Q(tblTopic_->FieldByName("code").AsString())
                                                 : QString());
        return;
    }
    TTopicRec rec;
    dmMain_.dbMain.GetTopicInfo(TopicID, rec);
    spTopicCode->setText(QStringLiteral("Link to: ") + (rec.Caption.empty()
                                                            ? QStringLiteral("<!!! LOST TOPIC !!!>")
                                                            : Q(rec.Caption)));
}

// --- editor ------------------------------------------------------------------------

void TfrmMain::ConnectFormatCommands() {
    QTextBrowser* editor = ui.ctlRVEdit;
    QTextDocument* document = editor->document();
    connect(document, &QTextDocument::undoAvailable, ui.actUndo, &QAction::setEnabled);
    connect(document, &QTextDocument::redoAvailable, ui.actRedo, &QAction::setEnabled);
    connect(document, &QTextDocument::modificationChanged, ui.actTopicSave, &QAction::setEnabled);
    connect(ui.actUndo, &QAction::triggered, editor, &QTextEdit::undo);
    connect(ui.actRedo, &QAction::triggered, editor, &QTextEdit::redo);
    connect(ui.actCut, &QAction::triggered, editor, &QTextEdit::cut);
    connect(ui.actCopy, &QAction::triggered, editor, &QTextEdit::copy);
    connect(ui.actPaste, &QAction::triggered, editor, &QTextEdit::paste);
    connect(ui.actPasteAsRVF, &QAction::triggered, editor, &QTextEdit::paste);
    connect(ui.actPasteAsText, &QAction::triggered, this,
            [this] { PasteAs(QStringLiteral("text")); });
    connect(ui.actPasteAsUnicodeText, &QAction::triggered, this,
            [this] { PasteAs(QStringLiteral("text")); });
    connect(ui.actPasteAsBitmap, &QAction::triggered, this,
            [this] { PasteAs(QStringLiteral("bitmap")); });
    connect(ui.actSelectAll, &QAction::triggered, this, [editor] {
        editor->selectAll();
        editor->setFocus();
        editor->viewport()->update();
    });
    auto onCursor = [this, editor](auto Work) {
        return [this, editor, Work] {
            QTextCursor cursor = editor->textCursor();
            Work(cursor);
            editor->setTextCursor(cursor);
        };
    };
    connect(ui.actInsertPageBreak, &QAction::triggered, this,
            onCursor([](QTextCursor& c) { SetPageBreak(c, true); }));
    connect(ui.actRemovePageBreak, &QAction::triggered, this,
            onCursor([](QTextCursor& c) { SetPageBreak(c, false); }));
    connect(ui.actInsertBreak, &QAction::triggered, this,
            onCursor([](QTextCursor& c) { InsertBreak(c); }));
    connect(ui.actBold, &QAction::triggered, this, [this](bool on) {
        ConvertStyle(on ? TStyleConversion::AddBold : TStyleConversion::RemoveBold);
    });
    connect(ui.actItalic, &QAction::triggered, this, [this](bool on) {
        ConvertStyle(on ? TStyleConversion::AddItalic : TStyleConversion::RemoveItalic);
    });
    connect(ui.actUnderline, &QAction::triggered, this, [this](bool on) {
        ConvertStyle(on ? TStyleConversion::AddUnderline : TStyleConversion::RemoveUnderline);
    });
    connect(ui.actSetFont, &QAction::triggered, this, [this] {
        bool ok = false;
        const int style = CurrentTextStyle(ui.ctlRVEdit->textCursor(), styles_);
        const QFont font = QFontDialog::getFont(&ok, styles_.CharFormat(style).font(), this);
        if (ok) {
            conversion_.Font = font;
            ConvertStyle(TStyleConversion::Font);
        }
    });
    connect(ui.cmbFont, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        if (updatingFormat_)
            return;
        conversion_.FontName = font.family();
        ConvertStyle(TStyleConversion::FontName);
    });
    connect(ui.cmbFontSize, &QComboBox::textActivated, this, [this](const QString& text) {
        bool ok = false;
        const int size = text.toInt(&ok);
        if (updatingFormat_ || !ok || size <= 0)
            return;
        conversion_.FontSize = size;
        ConvertStyle(TStyleConversion::FontSize);
    });
    connect(ui.cmbParaStyles, &QComboBox::activated, this, [this](int index) {
        QTextCursor cursor = ui.ctlRVEdit->textCursor();
        ApplyParaStyle(cursor, styles_, index);
        ui.ctlRVEdit->setFocus();
    });
    connect(ui.cmbTextStyles, &QComboBox::activated, this, [this](int index) {
        QTextCursor cursor = ui.ctlRVEdit->textCursor();
        ApplyTextStyle(cursor, styles_, index);
        ui.ctlRVEdit->setTextCursor(cursor);
        ui.ctlRVEdit->setFocus();
    });
    connect(editor, &QTextEdit::cursorPositionChanged, this, &TfrmMain::CurrentFormatChanged);
    connect(ui.actFind, &QAction::triggered, this, [this] {
        FindDialog()->show();
        FindDialog()->raise();
    });
}

void TfrmMain::FillStyleBoxes() {
    const QSignalBlocker paraBlocker(ui.cmbParaStyles);
    const QSignalBlocker textBlocker(ui.cmbTextStyles);
    if (ui.cmbParaStyles->count() != static_cast<int>(styles_.ParaStyles.size())) {
        ui.cmbParaStyles->clear();
        for (const auto& style : styles_.ParaStyles)
            ui.cmbParaStyles->addItem(style.Name);
    }
    for (int i = ui.cmbTextStyles->count(); i < static_cast<int>(styles_.TextStyles.size()); ++i)
        ui.cmbTextStyles->addItem(styles_.TextStyles[static_cast<std::size_t>(i)].Name);
}

void TfrmMain::CurrentFormatChanged() {
    if (!editMode_)
        return;
    updatingFormat_ = true;
    const QTextCursor cursor = ui.ctlRVEdit->textCursor();
    const int textStyle = CurrentTextStyle(cursor, styles_);
    FillStyleBoxes();
    ui.cmbParaStyles->setCurrentIndex(styles_.ParaStyleOf(cursor.blockFormat()));
    ui.cmbTextStyles->setCurrentIndex(textStyle);
    const TTextStyle& style = styles_.TextStyles[static_cast<std::size_t>(textStyle)];
    ui.cmbFont->setCurrentFont(QFont(style.FontName));
    ui.cmbFontSize->setCurrentText(QString::number(style.Size));
    ui.actBold->setChecked(style.Bold);
    ui.actItalic->setChecked(style.Italic);
    ui.actUnderline->setChecked(style.Underline);
    updatingFormat_ = false;
}

void TfrmMain::ConvertStyle(TStyleConversion Conversion) {
    QTextCursor cursor = ui.ctlRVEdit->textCursor();
    ApplyStyleConversion(cursor, styles_, Conversion, conversion_);
    ui.ctlRVEdit->setTextCursor(cursor);
    CurrentFormatChanged();
}

void TfrmMain::PasteAs(const QString& Format) {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    QTextCursor cursor = ui.ctlRVEdit->textCursor();
    if (data == nullptr)
        return;
    if (Format == QLatin1String("bitmap")) {
        if (data->hasImage())
            InsertImage(cursor, qvariant_cast<QImage>(data->imageData()));
    } else if (data->hasText()) {
        cursor.insertText(data->text());
    }
    ui.ctlRVEdit->setTextCursor(cursor);
}

void TfrmMain::InsertPictureFile(const QString& FileName) {
    QTextCursor cursor = ui.ctlRVEdit->textCursor();
    switch (InsertPicture(cursor, FileName)) {
    case TInsertResult::UnsupportedFormat:
        ErrorBox(this, UnsupportedPictureMessage(FileName));
        return;
    case TInsertResult::ReadError:
        ErrorBox(this, QStringLiteral("Error reading file"));
        return;
    case TInsertResult::Inserted:
        ui.ctlRVEdit->setTextCursor(cursor);
        return;
    }
}

void TfrmMain::InsertFileOfFormat(const QString& FileName, int FilterIndex) {
    QTextCursor cursor = ui.ctlRVEdit->textCursor();
    const bool read = WithHourglass([&] {
        return InsertTopicFile(cursor, FileName, static_cast<TTopicFileFormat>(FilterIndex));
    });
    if (!read)
        ErrorBox(this, QStringLiteral("Error reading file"));
    ui.ctlRVEdit->setTextCursor(cursor);
}

void TfrmMain::ImportTopicFile(const QString& FileName, int FilterIndex) {
    QTextCursor cursor = ui.ctlRVEdit->textCursor();
    const bool read = WithHourglass([&] {
        return ImportTopicData(cursor, FileName, static_cast<TTopicFileFormat>(FilterIndex));
    });
    if (!read)
        ErrorBox(this, QStringLiteral("Error during loading"));
    ui.ctlRVEdit->setTextCursor(cursor);
    CurrentFormatChanged();
}

TfrmFind* TfrmMain::FindDialog() {
    if (findDialog_ == nullptr) {
        findDialog_ = new TfrmFind(this);
        connect(findDialog_->ui.btnFindNext, &QPushButton::clicked, this, [this] {
            const auto& form = findDialog_->ui;
            FindText(form.edtFindText->text(), form.chkMatchCase->isChecked(),
                     form.rbDown->isChecked(), form.chkWholeWord->isChecked());
        });
    }
    return findDialog_;
}

void TfrmMain::FindText(const QString& Text, bool MatchCase, bool Down, bool WholeWord) {
    const QTextCursor found =
        FindInTopic(ui.ctlRVEdit->textCursor(), Text, MatchCase, Down, WholeWord);
    if (found.isNull()) {
        QMessageBox::warning(this, QStringLiteral("Search complete"), QStringLiteral("Can't find"));
        return;
    }
    ui.ctlRVEdit->setTextCursor(found);
}

// --- file commands ---------------------------------------------------------------

void TfrmMain::ConnectFileCommands() {
    auto on = [this](QAction* action, auto handler) {
        connect(action, &QAction::triggered, this, handler);
    };
    // A command on the open file: without one it is refused, and its error
    // goes to the message window; the window then shows the file as it is.
    auto onFile = [this](auto Work) {
        return [this, Work] {
            if (!dmMain_.RequireDatabase())
                return;
            Reported(Work);
        };
    };
    auto reloaded = [this](auto Work) {
        return [this, Work] {
            Reported([this, Work] {
                actTopicSaveExecute();
                Work();
            });
            UpdateFromDatabase();
        };
    };
    on(ui.actNew, onFile(reloaded([this] { dmMain_.ClearDatabase(); })));
    on(ui.actOpen, reloaded([this] {
           const QString file = QFileDialog::getOpenFileName(
               this, QStringLiteral("Select SB file."), {},
               QStringLiteral("Scroll Binder files (*.sbd);;All files (*)"));
           if (!file.isEmpty())
               dmMain_.OpenDatabase(file.toStdString());
       }));
    on(ui.actSaveAs, onFile([this] { SaveAs(); }));
    on(ui.actImportData, onFile(reloaded([this] { dmMain_.ImportTopics(); })));
    on(ui.actRepair, onFile(reloaded([this] { dmMain_.RepairDatabase(); })));
    on(ui.actOptions, onFile(reloaded([this] { dmMain_.EditOptions(); })));
    on(ui.actVersions, onFile([this] {
           foundation::ui::ShowStdFormInstance(
               std::make_unique<TfrmFileVersions>(dmMain_.dbMain.dbMain()), nullptr);
       }));
    on(ui.actToolKeywords, onFile([this] {
           foundation::ui::ShowStdFormInstance(std::make_unique<TfrmKeywords>(dmMain_.dbMain),
                                               nullptr);
           fraFindKeywords->Refresh();
       }));
    on(ui.mnuAbout, [this] { ui.actAbout->trigger(); });
    on(ui.mnuExit, [this] { close(); });
    on(ui.actGoToTopic, [this] { ShowTopicByCode("idh_activitygraph"); });
    auto openFile = [this](const QString& Title, const QString& Filter, auto Use) {
        return [this, Title, Filter, Use] {
            QFileDialog dialog(this, Title, {}, Filter);
            dialog.setFileMode(QFileDialog::ExistingFile);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return;
            Use(dialog.selectedFiles().first(),
                static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter())));
        };
    };
    on(ui.actInsertFile,
       openFile(QStringLiteral("Inserting File"), TopicFileFilter(),
                [this](const QString& file, int filter) { InsertFileOfFormat(file, filter); }));
    on(ui.actTopicImportData,
       openFile(QStringLiteral("Loading & Import"), TopicFileFilter(),
                [this](const QString& file, int filter) { ImportTopicFile(file, filter); }));
    on(ui.actInsertPicture,
       openFile(QStringLiteral("Inserting Image"),
                QStringLiteral("Graphics(*.bmp *.wmf *.emf *.ico *.jpg);;All(*.*)"),
                [this](const QString& file, int) { InsertPictureFile(file); }));
}

void TfrmMain::Reported(const std::function<void()>& Work) {
    try {
        Work();
    } catch (const std::exception& e) {
        dmMain_.ReportError(e.what());
    }
}

// A copy of the open file becomes the open database; a copy that could not
// be made leaves the old file open.
void TfrmMain::SaveAs() {
    actTopicSaveExecute();
    const QString target =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save file as..."), {}, {}, nullptr,
                                     QFileDialog::DontConfirmOverwrite);
    if (target.isEmpty())
        return;
    if (QFileInfo::exists(target) && !CzyTak("File exists! Overwrite?", 1))
        return;
    const std::string source = dmMain_.AppInfo.DatabaseFile;
    dmMain_.dbMain.CloseDatabase();
    std::error_code error;
    std::filesystem::copy_file(source, target.toStdString(),
                               std::filesystem::copy_options::overwrite_existing, error);
    if (!error) {
        dmMain_.OpenDatabase(target.toStdString());
    } else {
        PokazBlad("New file cannot be created!");
        dmMain_.dbMain.ReopenDatabase();
    }
    UpdateFromDatabase();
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
