#include "console/ui/TfrmWizardQuestion.h"

#include "ui_TfrmWizardQuestion.h"

namespace console {

TfrmWizardQuestion::TfrmWizardQuestion(QWidget* Owner)
    : T_frmStdForm(Owner), ui(std::make_unique<Ui::TfrmWizardQuestion>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    connect(ui->btnGoToWizard, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnWithoutWizard, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmWizardQuestion::~TfrmWizardQuestion() = default;

bool AskWizardQuestion() {
    return foundation::ui::ShowStdForm<TfrmWizardQuestion>();
}

} // namespace console
