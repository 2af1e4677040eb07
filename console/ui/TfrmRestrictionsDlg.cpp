#include "console/ui/TfrmRestrictionsDlg.h"

#include "console/core/ChildInfo.h"
#include "console/core/ui/SkinColor.h"
#include "foundation/core/PasswordHash.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "platform/db/Table.h"
#include "ui_TfrmRestrictionsDlg.h"

namespace console {

TfrmRestrictionsDlg::TfrmRestrictionsDlg(QWidget* Owner)
    : T_frmStdDBDlg(Owner), ui(std::make_unique<Ui::TfrmRestrictionsDlg>()) {
    SetupClient(*ui);
    FormCreate();
}

TfrmRestrictionsDlg::~TfrmRestrictionsDlg() = default;

void TfrmRestrictionsDlg::FormCreate() {
    for (QFrame* frame : {static_cast<QFrame*>(ui->fraContentRestrictions),
                          static_cast<QFrame*>(ui->fraAccessTime)}) {
        QPalette palette = frame->palette();
        palette.setColor(QPalette::Window, SkinColor(11));
        frame->setPalette(palette);
    }
    ui->fraImageSpin->ResetImages();
    ui->TabControl->setCurrentIndex(0);
    ui->tbPassword->setPlaceholderText(QString::fromUtf8("(bez zmian)"));
}

void TfrmRestrictionsDlg::showEvent(QShowEvent* Event) {
    T_frmStdDBDlg::showEvent(Event);
    if (ui->tbUserName->isEnabled())
        ui->tbUserName->setFocus();
}

// The stored password is a hash: the box starts empty and a text typed into
// it replaces the password.
void TfrmRestrictionsDlg::LoadData() {
    T_frmStdDBDlg::LoadData();
    TChildInfoRec info;
    DefaultChildInfo(info);
    if (FAction != foundation::ui::daAdd)
        ReadChildInfo(*FDataSet, info);
    storedPassword_ = info.password;
    ui->tbUserName->setText(QString::fromStdString(info.name));
    ui->tbPassword->clear();
    ui->tbPassword->setPlaceholderText(info.password.empty() ? QString()
                                                             : QString::fromUtf8("(bez zmian)"));
    ui->chbExeBlocking->setChecked(info.exeblocking);
    ui->chbDocBlocking->setChecked(info.docblocking);
    ui->fraImageSpin->SetImageIndex(info.icon);
    ui->fraContentRestrictions->SetCategories(info.contentrestr);
    ui->fraAccessTime->SetTimeRules(info);
}

bool TfrmRestrictionsDlg::ValidateData() {
    if (ui->tbUserName->text().trimmed().isEmpty()) {
        foundation::ui::StdFormsVariant().Message(
            QString::fromUtf8("Proszę wypełnić pole \"Imię dziecka\"."),
            foundation::ui::TMsgDlgType::mtWarning, foundation::ui::mbOK);
        return false;
    }
    return true;
}

void TfrmRestrictionsDlg::SaveData() {
    T_frmStdDBDlg::SaveData();
    TChildInfoRec info;
    DefaultChildInfo(info);
    info.name = ui->tbUserName->text().toStdString();
    const std::string typed = ui->tbPassword->text().toStdString();
    info.password = typed.empty() ? storedPassword_ : foundation::HashPassword(typed);
    info.exeblocking = ui->chbExeBlocking->isChecked();
    info.docblocking = ui->chbDocBlocking->isChecked();
    info.contentrestr = ui->fraContentRestrictions->GetCategories();
    ui->fraAccessTime->GetTimeRules(info);
    info.icon = ui->fraImageSpin->GetImageIndex();
    WriteChildInfo(info, *FDataSet);
}

// The agent reads the new profile at once.
void TfrmRestrictionsDlg::AfterPost() {
    T_frmStdDBDlg::AfterPost();
    FDataSet->FlushBuffers();
}

} // namespace console
