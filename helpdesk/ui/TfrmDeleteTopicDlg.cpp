#include "helpdesk/ui/TfrmDeleteTopicDlg.h"

#include "foundation/ui/ThemeEngine.h"
#include "helpdesk/core/TopicCommands.h"
#include "helpdesk/ui/THelpFormsVariant.h"
#include "ui_TfrmDeleteTopicDlg.h"

namespace helpdesk {

namespace {

constexpr const char* kTopicNotFound = "Topic not found. Make refresh.";

} // namespace

TfrmDeleteTopicDlg::TfrmDeleteTopicDlg(HelpDatabase& Database)
    : ui(std::make_unique<Ui::TfrmDeleteTopicDlg>()), database_(Database) {
    SetupClient(*ui);
    // Enter presses the focused Cancel, never OK.
    btnOk->setDefault(false);
    btnOk->setAutoDefault(false);
    btnCancel->setAutoDefault(true);
}

TfrmDeleteTopicDlg::~TfrmDeleteTopicDlg() = default;

bool TfrmDeleteTopicDlg::CanShow() {
    if (!T_frmStdDlg::CanShow())
        return false;
    topicID_ = GetParamInteger(0);
    TTopicRec rec;
    switch (CheckTopicDeletable(database_, topicID_, rec)) {
    case TDeleteCheck::NotFound:
        ShowWarning(kTopicNotFound);
        return false;
    case TDeleteCheck::HasChildren:
        ShowWarning("Topic has children - cannot be deleted.");
        return false;
    case TDeleteCheck::Deletable:
        break;
    }
    ui->labCaptionValue->setText(QString::fromStdString(rec.Caption));
    ui->labCodeValue->setText(QString::fromStdString(rec.Code));
    ui->labIDValue->setText(QString::number(rec.TopicID));
    return true;
}

void TfrmDeleteTopicDlg::showEvent(QShowEvent* Event) {
    T_frmStdDlg::showEvent(Event);
    btnCancel->setFocus();
}

void TfrmDeleteTopicDlg::btnOkClick() {
    if (!DeleteTopic(database_, topicID_))
        ShowWarning(kTopicNotFound);
    accept();
}

bool DeleteTopicDialog(HelpDatabase& Database, int TopicID) {
    auto dialog = std::make_unique<TfrmDeleteTopicDlg>(Database);
    const QVariant params(TopicID);
    return foundation::ui::ShowStdFormInstance(std::move(dialog), &params);
}

} // namespace helpdesk
