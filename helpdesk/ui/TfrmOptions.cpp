/*
 * Edits the options row: `LoadData` fills the keywords check box and the read-only version field,
 * and `SaveData` writes back only `usekeywords`, so the version is never changed here.
 */
#include "helpdesk/ui/TfrmOptions.h"

#include "platform/db/Table.h"
#include "ui_TfrmOptions.h"

namespace helpdesk {

TfrmOptions::TfrmOptions() : ui(std::make_unique<Ui::TfrmOptions>()) {
    SetupClient(*ui);
    ui->pgcOptions->setCurrentWidget(ui->tsMain);
}

TfrmOptions::~TfrmOptions() = default;

void TfrmOptions::LoadData() {
    ui->chkUseKeywords->setChecked(FDataSet->FieldByName("usekeywords").AsBoolean());
    ui->edtDbVer->setText(QString::fromStdString(FDataSet->FieldByName("dbver").AsString()));
}

void TfrmOptions::SaveData() {
    FDataSet->FieldByName("usekeywords").SetAsBoolean(ui->chkUseKeywords->isChecked());
}

} // namespace helpdesk
