#include "helpdesk/ui/TfrmCommentDlg.h"

#include "helpdesk/core/HelpDatabase.h"
#include "platform/db/Table.h"
#include "ui_TfrmCommentDlg.h"

namespace helpdesk {

TfrmCommentDlg::TfrmCommentDlg() : ui(std::make_unique<Ui::TfrmCommentDlg>()) {
    SetupHeaderClient(*ui);
}

TfrmCommentDlg::~TfrmCommentDlg() = default;

void TfrmCommentDlg::LoadData() {
    labHeader->setText(QString::fromStdString(FDataSet->FieldByName("caption").AsString()));
    ui->memComment->setPlainText(
        QString::fromStdString(FDataSet->FieldByName("comment").AsString()));
}

void TfrmCommentDlg::SaveData() {
    const std::string comment = ui->memComment->toPlainText().toStdString();
    FDataSet->FieldByName("comment").SetAsString(comment);
    HelpDatabase::ApplyCommentStatus(*FDataSet, comment);
}

void TfrmCommentDlg::showEvent(QShowEvent* Event) {
    T_frmStdDBHeaderDlg::showEvent(Event);
    ui->memComment->setFocus();
}

} // namespace helpdesk
