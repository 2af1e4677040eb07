#include "console/ui/TfrmInterfaceSelectDlg.h"

#include "foundation/ui/TStdFormsVariant.h"
#include "ui_TfrmInterfaceSelectDlg.h"

namespace console {

TfrmInterfaceSelectDlg::TfrmInterfaceSelectDlg(QWidget* Owner)
    : T_frmStdForm(Owner), ui(std::make_unique<Ui::TfrmInterfaceSelectDlg>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    connect(ui->btnGoToWizard, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnWithoutWizard, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnHelp, &QPushButton::clicked, this, &TfrmInterfaceSelectDlg::btnHelpClick);
}

TfrmInterfaceSelectDlg::~TfrmInterfaceSelectDlg() = default;

void TfrmInterfaceSelectDlg::btnHelpClick() {
    foundation::ui::StdFormsVariant().ShowHelpTopic(QStringLiteral("idh_TwoInterfaces"));
}

bool ChooseSimpleInterface() {
    return foundation::ui::ShowStdForm<TfrmInterfaceSelectDlg>();
}

} // namespace console
