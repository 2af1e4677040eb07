#include "foundation/ui/T_frmStdDlg.h"

#include "foundation/ui/TScrollbinder.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "foundation/ui/ThemeEngine.h"
#include "ui_T_frmStdDlg.h"

#include <QShowEvent>

namespace foundation::ui {

T_frmStdDlg::T_frmStdDlg(QWidget* Owner) : T_frmStdForm(Owner), ui_(new Ui::T_frmStdDlg) {
    ui_->setupUi(this);
    btnOk = ui_->btnOk;
    btnCancel = ui_->btnCancel;
    btnClose = ui_->btnClose;
    TeThemeButton2 = ui_->TeThemeButton2;
    connect(btnOk, &QPushButton::clicked, this, &T_frmStdDlg::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &T_frmStdDlg::btnCancelClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(TeThemeButton2, &QPushButton::clicked, this, &T_frmStdDlg::TeThemeButton2Click);
    SetSizeable(false);
}

T_frmStdDlg::~T_frmStdDlg() = default;

QFrame* T_frmStdDlg::ClientArea() const {
    return ui_->pnlClient;
}

void T_frmStdDlg::btnOkClick() {
    if (StdFormsVariant().OkEndsDialog())
        accept();
}

void T_frmStdDlg::btnCancelClick() {
    reject();
}

void T_frmStdDlg::TeThemeButton2Click() {
    StdFormsVariant().ShowHelpTopic(FormName(*this));
}

void T_frmStdDlg::SetSizeable(bool Sizeable) {
    layout()->setSizeConstraint(Sizeable ? QLayout::SetDefaultConstraint : QLayout::SetFixedSize);
}

void T_frmStdDlg::showEvent(QShowEvent* Event) {
    if (!Event->spontaneous()) {
        TeThemeButton2->setVisible(StdFormsVariant().HasHelpButton());
        TeThemeButton2->setEnabled(StdFormsVariant().CanShowHelp());
    }
    T_frmStdForm::showEvent(Event);
}

} // namespace foundation::ui
