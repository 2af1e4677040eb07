/*
 * Edits one topic row of the dialog's dataset: code, caption, parent, id, icon, default state,
 * status and comment, plus a keywords page and a list of the links in the topic's document.
 * `LoadData` or `PrepareAdd` fills the controls from the row. `ValidateData` refuses a parent that
 * would place the topic under itself. `SaveData` writes the controls back, then `AfterPost` saves
 * the keywords under the posted id and flushes. A database error raised by OK is shown as a
 * message instead of leaving the dialog.
 */
#include "helpdesk/ui/TfrmTopicDlg.h"

#include "foundation/ui/TStdFormsVariant.h"
#include "helpdesk/core/HelpDatabase.h"
#include "helpdesk/core/TopicCommands.h"
#include "helpdesk/core/TopicDocument.h"
#include "helpdesk/ui/TfraTopicKeywords.h"
#include "helpdesk/ui/TopicImages.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Table.h"
#include "ui_TfrmTopicDlg.h"

#include <QHeaderView>

namespace helpdesk {

using platform::db::EditState;
using platform::db::Value;

namespace {

// These are the column indexes of `grdLinks`, in display order.
enum TLinkColumn { lcCheck, lcTopicID, lcTopicCaption, lcLinkCaption, lcTopicCode };

} // namespace

TfrmTopicDlg::TfrmTopicDlg(HelpDatabase& Database, const QTextDocument& TopicDocument)
    : ui(std::make_unique<Ui::TfrmTopicDlg>()), database_(Database), document_(TopicDocument) {
    SetupClient(*ui);
    // The keywords frame is created on the keywords page and added to that page's layout.
    keywords_ = new TfraTopicKeywords(Database, ui->tsKeywords);
    keywords_->setObjectName(QStringLiteral("fraTopicKeywords"));
    ui->layKeywordsPage->addWidget(keywords_);
    // Each icon combo index equals its stored icon number, and `SaveData` writes the index back as
    // the icon.
    for (int i = 0; i < kTreeImageCount; ++i)
        ui->cmbIcon->addItem(TreeImage(i), QString::number(i), i);
    // Each status combo index equals the status value that `SaveData` writes back.
    for (std::size_t i = 0; i < kTopicStatusNames.size(); ++i)
        ui->cmbStatus->addItem(StatusImage(static_cast<int>(i)), kTopicStatusNames[i]);
    ui->grdLinks->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(ui->btnGetUniqueID, &QPushButton::clicked, this, &TfrmTopicDlg::btnGetUniqueIDClick);
    connect(ui->Pages, &QTabWidget::currentChanged, this, &TfrmTopicDlg::PagesChange);
    ui->Pages->setCurrentWidget(ui->tsMain);
    resize(600, 380);
}

TfrmTopicDlg::~TfrmTopicDlg() = default;

void TfrmTopicDlg::LoadData() {
    const bool inserting = FDataSet->State() == EditState::Insert;
    // A row being inserted, or an empty table, has no id yet, so `topicID_` is -1.
    topicID_ =
        inserting || FDataSet->IsEmpty() ? -1 : FDataSet->FieldByName("id_topic").AsInteger();
    LoadControls();
    FillLinks();
    keywords_->SetTopic(topicID_);
}

void TfrmTopicDlg::PrepareAdd() {
    // The base preparation runs first; then a new id is assigned to the row, and the controls are
    // reloaded so they show it.
    T_frmStdDBDlg::PrepareAdd();
    topicID_ = AssignNewTopicID(database_, *FDataSet);
    LoadControls();
    keywords_->List().SetTopicID(topicID_);
}

void TfrmTopicDlg::LoadControls() {
    auto field = [this](const char* name) { return FDataSet->FieldByName(name); };
    // A row being inserted counts as a record even when the table is empty; without a record every
    // control is blanked and the parent is `[root]`.
    const bool hasRecord = FDataSet->State() == EditState::Insert || !FDataSet->IsEmpty();
    ui->edtCode->setText(hasRecord ? QString::fromStdString(field("code").AsString()) : QString());
    ui->edtCaption->setText(hasRecord ? QString::fromStdString(field("caption").AsString())
                                      : QString());
    ui->edtTopicID->setValue(hasRecord ? field("id_topic").AsInteger() : 0);
    ui->cmbIcon->setCurrentIndex(hasRecord ? field("icon").AsInteger() : 0);
    ui->chkDefaultState->setChecked(hasRecord && field("default_state").AsBoolean());
    // The combo shows the status without its comment part; on save, `ApplyCommentStatus` adjusts
    // the field from the comment text.
    ui->cmbStatus->setCurrentIndex(hasRecord ? StatusWithoutComment(field("status").AsInteger())
                                             : 0);
    ui->memComment->setPlainText(hasRecord ? QString::fromStdString(field("comment").AsString())
                                           : QString());
    FillParents(hasRecord ? field("parent").AsInteger() : 0);
}

// Every topic as caption, code and id, sorted by code; 0 is "[root]".
void TfrmTopicDlg::FillParents(int Parent) {
    ui->cmbParent->clear();
    ui->cmbParent->addItem(QStringLiteral("[root]"), 0);
    auto topics = database_.dbMain().Query(
        "SELECT \"caption\", \"code\", \"id_topic\" FROM \"topic\" ORDER BY \"code\"");
    for (const auto& row : topics.rows) {
        // Column 2 is `id_topic`, following the SELECT order; a caption or code that is not text
        // shows as empty. For example, caption "Intro", code "A1" and id 7 give "Intro, A1, 7".
        const int id = static_cast<int>(row[2].Integer());
        ui->cmbParent->addItem(
            QStringLiteral("%1, %2, %3")
                .arg(row[0].IsText() ? QString::fromStdString(row[0].Text()) : QString(),
                     row[1].IsText() ? QString::fromStdString(row[1].Text()) : QString())
                .arg(id),
            id);
    }
    // A parent id not found in the list gives -1, which falls back to `[root]`.
    const int index = ui->cmbParent->findData(Parent);
    ui->cmbParent->setCurrentIndex(index >= 0 ? index : 0);
}

void TfrmTopicDlg::FillLinks() {
    // Links are read from the editor document passed in, not from the stored body.
    const auto links = helpdesk::FillLinks(document_, database_);
    ui->grdLinks->setRowCount(static_cast<int>(links.size()));
    for (int row = 0; row < static_cast<int>(links.size()); ++row) {
        const TTopicLinkRow& link = links[static_cast<std::size_t>(row)];
        auto* check =
            new QTableWidgetItem(link.LinkCheck ? QStringLiteral("✓") : QStringLiteral("✗"));
        // The item keeps the check result as a bool in `UserRole` alongside the shown mark.
        check->setData(Qt::UserRole, link.LinkCheck);
        ui->grdLinks->setItem(row, lcCheck, check);
        ui->grdLinks->setItem(row, lcTopicID, new QTableWidgetItem(QString::number(link.TopicID)));
        ui->grdLinks->setItem(row, lcTopicCaption, new QTableWidgetItem(link.TopicCaption));
        ui->grdLinks->setItem(row, lcLinkCaption, new QTableWidgetItem(link.LinkCaption));
        ui->grdLinks->setItem(row, lcTopicCode, new QTableWidgetItem(link.TopicCode));
    }
}

bool TfrmTopicDlg::ValidateData() {
    const int parent = ui->cmbParent->currentData().toInt();
    // The chosen parent is checked as if the topic were dropped onto it; only the self and
    // own-branch results block OK, and any other result passes.
    const TDropCheck check = CheckTopicDrop(database_, topicID_, parent, TDropPosition::OnTopic);
    if (check != TDropCheck::OnItself && check != TDropCheck::IntoItsBranch)
        return true;
    foundation::ui::StdFormsVariant().Message(
        QStringLiteral("The parent cannot be the topic itself or one of its subtopics!"),
        foundation::ui::TMsgDlgType::mtError, foundation::ui::mbOK);
    return false;
}

void TfrmTopicDlg::SaveData() {
    FDataSet->FieldByName("code").SetAsString(ui->edtCode->text().toStdString());
    FDataSet->FieldByName("caption").SetAsString(ui->edtCaption->text().toStdString());
    FDataSet->FieldByName("parent").SetAsInteger(ui->cmbParent->currentData().toInt());
    // The id is written from the spin box, so an edit can change a topic's id; `AfterPost` and the
    // main window both read it back after posting.
    FDataSet->FieldByName("id_topic").SetAsInteger(ui->edtTopicID->value());
    FDataSet->FieldByName("icon").SetAsInteger(ui->cmbIcon->currentIndex());
    FDataSet->FieldByName("default_state").SetAsBoolean(ui->chkDefaultState->isChecked());
    FDataSet->FieldByName("status").SetAsInteger(ui->cmbStatus->currentIndex());
    const std::string comment = ui->memComment->toPlainText().toStdString();
    FDataSet->FieldByName("comment").SetAsString(comment);
    // This runs after the comment field is set, so the status can follow the comment text.
    HelpDatabase::ApplyCommentStatus(*FDataSet, comment);
}

void TfrmTopicDlg::AfterPost() {
    // The id is read again after posting, since `SaveData` may have changed it; the keywords are
    // then saved under that id.
    topicID_ = FDataSet->FieldByName("id_topic").AsInteger();
    keywords_->List().SetTopicID(topicID_);
    keywords_->SaveKeywords();
    database_.FlushDatabase();
}

void TfrmTopicDlg::btnOkClick() {
    try {
        // Only `DatabaseError` is caught here and shown as an error message; any other exception
        // propagates.
        T_frmStdDBDlg::btnOkClick();
    } catch (const platform::db::DatabaseError& e) {
        foundation::ui::StdFormsVariant().Message(QString::fromUtf8(e.what()),
                                                  foundation::ui::TMsgDlgType::mtError,
                                                  foundation::ui::mbOK);
    }
}

void TfrmTopicDlg::btnGetUniqueIDClick() {
    // The new unique id only fills the spin box; it reaches the row when `SaveData` runs.
    ui->edtTopicID->setValue(database_.GetUniqueTopicID());
}

void TfrmTopicDlg::PagesChange(int Index) {
    // The keywords frame is activated only when its page is selected.
    if (ui->Pages->widget(Index) == ui->tsKeywords)
        keywords_->ActivateFrame();
}

} // namespace helpdesk
