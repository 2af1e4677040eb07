#include "console/ui/TfrmWelcomingForm.h"

#include "console/core/FirstParent.h"
#include "console/core/ui/TdmMain.h"
#include "console/ui/LowerCaseInput.h"
#include "console/ui/TfrmInterfaceSelectDlg.h"
#include "console/ui/TfrmLoginDlg.h"
#include "console/ui/TfrmSettingsWizard.h"
#include "console/ui/TfrmWizardQuestion.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "ui_TfrmWelcomingForm.h"

#include <QCoreApplication>

namespace console {

TfrmWelcomingForm::TfrmWelcomingForm(QWidget* Owner)
    : TfrmWelcomingForm(dmMain->RequireDatabase().dbMain(), *dmMain->Settings, &LoginConsoleUser,
                        *dmMain, Owner) {}

TfrmWelcomingForm::TfrmWelcomingForm(platform::db::Database& Database,
                                     foundation::TSettings& Settings,
                                     std::function<void(const TUser&)> OnLogin,
                                     IConsolePrompts& Prompts, QWidget* Owner)
    : T_frmStdForm(Owner), ui(std::make_unique<Ui::TfrmWelcomingForm>()), database_(Database),
      settings_(Settings), onLogin_(std::move(OnLogin)), prompts_(Prompts) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    SetLowerCaseInput(*ui->edtPasswd1);
    SetLowerCaseInput(*ui->edtPasswd2);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmWelcomingForm::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmWelcomingForm::btnCancelClick);
    connect(ui->btnHelp, &QPushButton::clicked, this, &TfrmWelcomingForm::btnHelpClick);
}

TfrmWelcomingForm::~TfrmWelcomingForm() = default;

void TfrmWelcomingForm::btnOkClick() {
    const std::string name = ui->edtName->text().toStdString();
    const std::string password = ui->edtPasswd1->text().toStdString();
    if (auto refusal = CheckFirstParent(name, password, ui->edtPasswd2->text().toStdString())) {
        foundation::ui::StdFormsVariant().Message(QString::fromStdString(refusal->Text),
                                                  foundation::ui::TMsgDlgType::mtWarning,
                                                  foundation::ui::mbOK);
        (refusal->Focus == TWelcomeField::wfName ? ui->edtName : ui->edtPasswd1)->setFocus();
        return;
    }
    onLogin_(AddFirstParent(database_, name, password));
    setResult(QDialog::Accepted);
    AfterFirstParent();
    accept();
}

void TfrmWelcomingForm::AfterFirstParent() {
    console::AfterFirstParent(
        {&ChooseSimpleInterface, &AskWizardQuestion,
         [this] { return ShowSettingsWizard(database_, settings_, prompts_); }},
        settings_, database_);
}

void TfrmWelcomingForm::btnCancelClick() {
    reject();
}

// Like the end of the application: the message loop ends once the form is
// closed, so the console's main window never gets going.
void TfrmWelcomingForm::reject() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
    T_frmStdForm::reject();
}

void TfrmWelcomingForm::btnHelpClick() {
    foundation::ui::StdFormsVariant().ShowHelpTopic(QStringLiteral("frmWelcomingForm"));
}

bool ShowWelcomeForm() {
    return foundation::ui::ShowStdForm<TfrmWelcomingForm>();
}

} // namespace console
