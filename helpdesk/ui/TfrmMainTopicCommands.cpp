// The main window's topic commands: the topic tree's own bar and menus, and
// the tree's drops, edits and double clicks in the edit layout.
#include "foundation/ui/T_frmStdDBDlg.h"
#include "helpdesk/core/HelpSchema.h"
#include "helpdesk/core/TSpellChecker.h"
#include "helpdesk/core/TopicCommands.h"
#include "helpdesk/core/TopicDocument.h"
#include "helpdesk/ui/Komunika.h"
#include "helpdesk/ui/TfraFindKeywords.h"
#include "helpdesk/ui/TfrmCommentDlg.h"
#include "helpdesk/ui/TfrmDeleteTopicDlg.h"
#include "helpdesk/ui/TfrmGetString.h"
#include "helpdesk/ui/TfrmLink.h"
#include "helpdesk/ui/TfrmMain.h"
#include "helpdesk/ui/TfrmSpellCheck.h"
#include "helpdesk/ui/TfrmTopicDlg.h"
#include "helpdesk/ui/TopicImages.h"
#include "helpdesk/ui/TreeWalk.h"
#include "platform/db/Table.h"
#include "platform/sysroot/AsciiText.h"

#include <QMessageBox>
#include <QSet>

namespace helpdesk {

using foundation::ui::daAdd;
using foundation::ui::daEdit;

// --- connections ------------------------------------------------------------------

void TfrmMain::ConnectEditCommands() {
    // Run once per window: each `connect` made a second time would run its handler twice, while
    // the tree callbacks set in `ConnectTreeEdits` would only be replaced.
    ConnectTopicCommands();
    ConnectTopicOptions();
    ConnectStatusAndColumnCommands();
    ConnectTreeEdits();
}

void TfrmMain::ConnectTopicCommands() {
    // The helper ties an action's `triggered` signal to a handler, with this window as the context
    // object, so each connection ends when the window is destroyed.
    auto on = [this](QAction* action, auto handler) {
        connect(action, &QAction::triggered, this, handler);
    };
    // Switches between the reading and edit layouts by passing the opposite of the current mode.
    on(ui.actSwitchEditMode, [this] { SetEditMode(!editMode_); });
    on(ui.actTopicSave, [this] { actTopicSaveExecute(); });
    on(ui.actTopicNew, [this] { actTopicNewExecute(); });
    on(ui.actTopicEdit, [this] { actTopicEditExecute(); });
    on(ui.actTopicDelete, [this] { actTopicDeleteExecute(); });
    on(ui.actTopicComment, [this] { actTopicCommentExecute(); });
    // Up and down share one method; the flag picks the direction.
    on(ui.actTopicMoveUp, [this] { MoveTopic(true); });
    on(ui.actTopicMoveDown, [this] { MoveTopic(false); });
    on(ui.actTopicMoveLeft, [this] { actTopicMoveLeftExecute(); });
    on(ui.actTopicAddKeyword, [this] { actTopicAddKeywordExecute(); });
    on(ui.actLink, [this] { btnLinkClick(); });
    on(ui.actTopicSpellCheck, [this] { actTopicSpellCheckExecute(); });
    // Refresh rebuilds the tree and keeps the current topic focused.
    on(ui.actTopicRefresh, [this] { ReloadTree(CurrentTopicID()); });
}

void TfrmMain::ConnectTopicOptions() {
    // A missing code asked for is created without a question; stored.
    ui.actAppendNotExists->setChecked(dmMain_.Settings->AppendNotExists);
    // Each toggle writes the setting and saves the settings at once.
    connect(ui.actAppendNotExists, &QAction::toggled, this, [this](bool checked) {
        dmMain_.Settings->AppendNotExists = checked;
        dmMain_.Settings->Save();
    });
    // `FindNearestTopic` is only kept in this window's memory; unlike `AppendNotExists`, it is not
    // written to the settings.
    connect(ui.actFindNearestTopic, &QAction::toggled, this,
            [this](bool checked) { FindNearestTopic = checked; });
}

void TfrmMain::ConnectStatusAndColumnCommands() {
    const std::array<QAction*, 6> statuses = StatusActions();
    // An action's index in `StatusActions()`, 0 to 5, is the status value passed to
    // `ChangeStatusClick`.
    for (int status = 0; status < static_cast<int>(statuses.size()); ++status)
        connect(statuses[static_cast<std::size_t>(status)], &QAction::triggered, this,
                [this, status] { ChangeStatusClick(status); });
    // One table pairs each column action with its tree column; it drives both the toggle handlers
    // and the check marks refreshed when the Fields menu opens.
    const std::pair<QAction*, int> columns[] = {{ui.actShowTopicIDColumn, tcTopicID},
                                                {ui.actShowCodeColumn, tcCode},
                                                {ui.actShowCaptionColumn, tcCaption}};
    for (auto [action, column] : columns)
        connect(action, &QAction::triggered, this,
                [this, column](bool checked) { ShowColumn(column, checked); });
    // The check marks are read back from the tree each time the menu opens, so they match columns
    // hidden in any other way.
    connect(ui.mnuFields, &QMenu::aboutToShow, this, [this, columns] {
        for (auto [action, column] : columns)
            action->setChecked(!ui.ctlTopicTree->isColumnHidden(column));
    });
}

void TfrmMain::ConnectTreeEdits() {
    // The tree accepts a drag only when `CheckTopicDrop` rates it `Allowed`; any other result
    // refuses the drop.
    ui.ctlTopicTree->OnCheckDrop = [this](const TTopicTreeWidget::TTopicDrop& Drop) {
        return CheckTopicDrop(dmMain_.dbMain, Drop.TopicID, Drop.TargetID, Drop.Position) ==
               TDropCheck::Allowed;
    };
    // An accepted drop is applied through `TopicDropped`, which still ignores drops outside edit
    // mode.
    ui.ctlTopicTree->OnDrop = [this](const TTopicTreeWidget::TTopicDrop& Drop) {
        TopicDropped(Drop.TopicID, Drop.TargetID, Drop.Position);
    };
    // The tree gets `TopicCaptionEdited`'s result: false outside edit mode, when the row is not
    // found or when the rename is refused.
    ui.ctlTopicTree->OnCaptionEdited = [this](int TopicID, const QString& Caption) {
        return TopicCaptionEdited(TopicID, Caption);
    };
    // A double click opens the topic dialog only in edit mode; in the reading layout it does
    // nothing here.
    connect(ui.ctlTopicTree, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (editMode_)
            actTopicEditExecute();
    });
    // The node's picture is refreshed whenever its open state changes, in either direction.
    connect(ui.ctlTopicTree, &QTreeWidget::itemExpanded, this,
            [](QTreeWidgetItem* item) { UpdateTopicImage(*item); });
    connect(ui.ctlTopicTree, &QTreeWidget::itemCollapsed, this,
            [](QTreeWidgetItem* item) { UpdateTopicImage(*item); });
}

// --- topic commands -------------------------------------------------------------

int TfrmMain::CommandTopicID() {
    // This is the shared guard for the commands on the current topic: on -1 the callers stop, and
    // the user has already seen the information message.
    const int topicID = CurrentTopicID();
    // `tblTopic_` is tested first so that `Active` and `IsEmpty` are never called on a null table.
    if (tblTopic_ == nullptr || !tblTopic_->Active() || tblTopic_->IsEmpty() || topicID == -1) {
        PokazInformacje("No topic exists!", 0, {});
        return -1;
    }
    return topicID;
}

// Only the Yes button returns true; any other answer counts as No.
bool TfrmMain::AskCreateTopic(const std::string& Code) {
    return QMessageBox::question(
               this, windowTitle(),
               QString::fromStdString("Topic: " + Code + " not exists. Create topic?"),
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TfrmMain::actTopicSaveExecute() {
    QTextDocument& document = *ui.ctlRVEdit->document();
    // The body is written only when the text was changed, a topic is shown and its row is found.
    if (document.isModified() && shownTopicID_ != -1 && LocateTopic(shownTopicID_)) {
        // Only a row in `Browse` is switched to edit; a row already in edit or insert keeps its
        // state and is posted as it is.
        if (tblTopic_->State() == platform::db::EditState::Browse)
            tblTopic_->Edit();
        tblTopic_->FieldByName("body").SetAsString(document.toHtml().toStdString());
        tblTopic_->Post();
        dmMain_.dbMain.FlushDatabase();
    }
    // The modified flag and the Save action are cleared in every case, even when nothing was
    // written because the row was not found.
    document.setModified(false);
    ui.actTopicSave->setEnabled(false);
}

void TfrmMain::ReloadTree(int FocusTopicID) {
    // Pending text is saved first, because the tree is rebuilt and the topic shown again
    // afterwards.
    actTopicSaveExecute();
    // Open branches are remembered by topic id, not by item, because `FillTopicTree` creates new
    // items.
    const QSet<int> expanded = ExpandedTopics();
    {
        // Signals are blocked while the tree is refilled and focused, so no handler reacts to each
        // item in between; the topic is shown once, after the block.
        const QSignalBlocker blocker(ui.ctlTopicTree);
        items_ = FillTopicTree(*ui.ctlTopicTree, dmMain_.dbMain);
        ForEachTreeNode(*ui.ctlTopicTree, [&](QTreeWidgetItem& item) {
            // Restoring by id means a topic that no longer exists simply drops out, and a new
            // topic starts collapsed.
            item.setExpanded(expanded.contains(item.data(tcCaption, kTopicIDRole).toInt()));
        });
        // Focus comes after the expansion pass, so the focused topic's ancestors end up open even
        // if they were closed before.
        FocusTreeTopic(FocusTopicID);
    }
    SetEditMode(editMode_);
    ShowCurrentTopic();
}

// Ids are read from the caption column's `kTopicIDRole` data, the same place the delete command
// and the restore read them from.
QSet<int> TfrmMain::ExpandedTopics() {
    QSet<int> expanded;
    ForEachTreeNode(*ui.ctlTopicTree, [&](QTreeWidgetItem& item) {
        if (item.isExpanded())
            expanded.insert(item.data(tcCaption, kTopicIDRole).toInt());
    });
    return expanded;
}

// The topic's node current, its branch open.
void TfrmMain::FocusTreeTopic(int TopicID) {
    // An id missing from the tree, such as -1 after deleting the only node, finds no item and
    // leaves the current item unchanged.
    QTreeWidgetItem* focus = items_.ByID.value(TopicID);
    if (focus == nullptr)
        return;
    for (QTreeWidgetItem* up = focus->parent(); up != nullptr; up = up->parent())
        up->setExpanded(true);
    ui.ctlTopicTree->setCurrentItem(focus);
}

void TfrmMain::RecordChanged() {
    // The status bar shows the id and code of the shown topic, or blanks when no topic is shown.
    const bool shown = shownTopicID_ != -1;
    spTopicID->setText(shown ? QString::number(shownTopicID_) : QString());
    spTopicCode->setText(shown ? QString::fromStdString(tblTopic_->FieldByName("code").AsString())
                               : QString());
    // A comment made only of white space counts as no comment.
    const bool commented =
        shown && !platform::Trimmed(tblTopic_->FieldByName("comment").AsString()).empty();
    // Index `kStatusImageCount / 2` is the icon for a commented topic; 0 is the icon for one
    // without a comment.
    ui.actTopicComment->setIcon(StatusImage(commented ? kStatusImageCount / 2 : 0));
    // A newly shown record starts unmodified, so Save is disabled.
    ui.actTopicSave->setEnabled(false);
    CurrentFormatChanged();
}

void TfrmMain::NewTopic(const std::string& Code, int Parent) {
    actTopicSaveExecute();
    // Without an open table, nothing is appended and no dialog opens.
    if (tblTopic_ == nullptr || !tblTopic_->Active())
        return;
    AppendNewTopic(*tblTopic_, Code, Parent);
    // The dialog gets the editor's document so that it can list the topic's links; on OK the tree
    // is rebuilt and focused on the new row's id.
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
    // The dialog's result is returned unchanged; callers rebuild the tree only on true.
    return ok;
}

void TfrmMain::actTopicNewExecute() {
    const int topicID = CommandTopicID();
    // The new topic becomes a child of the current topic, with no code given.
    if (topicID != -1)
        NewTopic({}, topicID);
}

void TfrmMain::actTopicEditExecute() {
    const int topicID = CommandTopicID();
    if (topicID == -1)
        return;
    actTopicSaveExecute();
    // The dialog edits the table's current row, so the topic's row is located first.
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
    // After deletion, focus goes to the node below, or to the node above when the deleted node was
    // the last one; `nextID` is -1 when neither exists.
    QTreeWidgetItem* next = ui.ctlTopicTree->itemBelow(item);
    if (next == nullptr)
        next = ui.ctlTopicTree->itemAbove(item);
    const int nextID = next ? next->data(tcCaption, kTopicIDRole).toInt() : -1;
    if (DeleteTopicDialog(dmMain_.dbMain, topicID)) {
        tblTopic_->Refresh();
        // The shown id is cleared before reloading, so `ReloadTree`'s save step skips the deleted
        // topic.
        shownTopicID_ = -1;
        ReloadTree(nextID);
    }
}

void TfrmMain::actTopicCommentExecute() {
    const int topicID = CommandTopicID();
    if (topicID == -1)
        return;
    actTopicSaveExecute();
    // The comment dialog edits the table's current row, so the topic's row is located first.
    LocateTopic(topicID);
    if (RunTopicDialog(std::make_unique<TfrmCommentDlg>(), daEdit))
        ReloadTree(topicID);
}

void TfrmMain::MoveTopic(bool Up) {
    const int topicID = CommandTopicID();
    if (topicID == -1)
        return;
    // The namespace qualifier is required: inside the class, the plain name would find this member
    // `MoveTopic` instead of the free function.
    if (helpdesk::MoveTopic(dmMain_.dbMain, topicID,
                            Up ? TMoveDirection::Up : TMoveDirection::Down))
        ReloadTree(topicID);
}

void TfrmMain::actTopicMoveLeftExecute() {
    const int topicID = CommandTopicID();
    if (topicID == -1)
        return;
    actTopicSaveExecute();
    // `MoveTopicLeft` works on the table's current row, so it runs only when the row was located.
    if (LocateTopic(topicID) && MoveTopicLeft(dmMain_.dbMain, *tblTopic_))
        ReloadTree(topicID);
}

void TfrmMain::TopicDropped(int TopicID, int TargetID, TDropPosition Position) {
    // Edit mode and the table are checked again here, because the tree calls this for every
    // accepted drop.
    if (!editMode_ || tblTopic_ == nullptr)
        return;
    actTopicSaveExecute();
    if (!DropTopic(dmMain_.dbMain, TopicID, TargetID, Position))
        return;
    // Flushing and refreshing before the rebuild lets the tree and the table read the topic's new
    // place; focus then stays on the dropped topic.
    dmMain_.dbMain.FlushDatabase();
    tblTopic_->Refresh();
    ReloadTree(TopicID);
}

bool TfrmMain::TopicCaptionEdited(int TopicID, const QString& Caption) {
    if (!editMode_)
        return false;
    actTopicSaveExecute();
    // Only a caption that `RenameTopic` stored is flushed.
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
    // `Status` is the action's index wired in `ConnectStatusAndColumnCommands`; the tree is
    // rebuilt so that it shows the new status.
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
    // The editor's selected text is offered as the keyword's starting text.
    const QString selected = ui.ctlRVEdit->textCursor().selectedText();
    const int topicID = CommandTopicID();
    if (topicID == -1)
        return;
    const std::string keyword = GetString("Add keyword", selected.toStdString(), 0);
    // An empty answer adds nothing; after an add, the keywords frame is refreshed to list the new
    // keyword.
    if (!keyword.empty()) {
        dmMain_.dbMain.AddTopicKeyword(topicID, keyword);
        fraFindKeywords->Refresh();
    }
}

void TfrmMain::btnLinkClick() {
    QTextCursor cursor = ui.ctlRVEdit->textCursor();
    // The selected text goes to the link dialog; on OK the link is inserted through the same
    // cursor, which is then handed back to the editor.
    const TLinkRec link = LinkDialog(dmMain_.dbMain, cursor.selectedText());
    if (!link.Ok)
        return;
    InsertTopicLink(cursor, styles_, link);
    ui.ctlRVEdit->setTextCursor(cursor);
}

void TfrmMain::actTopicSpellCheckExecute() {
    // When no checker is available, the status bar's debug text is shown as the error.
    if (SpellChecker() == nullptr) {
        PokazBlad(spDebug->text().toStdString());
        return;
    }
    TfrmSpellCheck check(*ui.ctlRVEdit, *spellChecker_, this);
    // `NextWord` runs before `exec`, so a text with no unknown word shows a message instead of an
    // empty dialog.
    if (check.NextWord())
        check.exec();
    else
        QMessageBox::information(this, check.windowTitle(),
                                 QStringLiteral("The spelling check is complete."));
}

void TfrmMain::ShowLinkTarget(int TopicID) {
    // With -1, the status field shows the shown topic's code again (blank when none is shown); any
    // other id shows the target's caption, or a lost-topic marker when `GetTopicInfo` leaves the
    // caption empty.
    if (TopicID == -1) {
        spTopicCode->setText(shownTopicID_ != -1
                                 ? QString::fromStdString(tblTopic_->FieldByName("code").AsString())
                                 : QString());
        return;
    }
    TTopicRec rec;
    dmMain_.dbMain.GetTopicInfo(TopicID, rec);
    spTopicCode->setText(QStringLiteral("Link to: ") + (rec.Caption.empty()
                                                            ? QStringLiteral("<!!! LOST TOPIC !!!>")
                                                            : QString::fromStdString(rec.Caption)));
}

} // namespace helpdesk
