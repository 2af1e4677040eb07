#include "console/ui/TfrmLoginDlg.h"

#include "console/core/ChildInfo.h"
#include "console/core/ParentLogin.h"
#include "console/core/ui/SkinColor.h"
#include "console/core/ui/TdmMain.h"
#include "console/ui/LowerCaseInput.h"
#include "console/ui/TfrmForgotPass.h"
#include "foundation/core/LoginThrottle.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "platform/db/Table.h"
#include "platform/notify/MessageBox.h"
#include "ui_TfrmLoginDlg.h"

#include <QApplication>

namespace console {

namespace {

using foundation::ui::StdFormsVariant;

bool IsParentRow(platform::db::Table& user) {
    return user.FieldByName("parent").AsBoolean();
}

void Colour(QWidget& Control, const QColor& Colour) {
    QPalette palette = Control.palette();
    palette.setColor(QPalette::Base, Colour);
    Control.setPalette(palette);
}

} // namespace

TfrmLoginDlg::TfrmLoginDlg(platform::db::Database& Database,
                           std::function<void(const TUser&)> OnLogin,
                           std::function<std::string()> UnlockKey, QWidget* Owner)
    : T_frmStdForm(Owner), ui(std::make_unique<Ui::TfrmLoginDlg>()),
      tblAppUser(
          std::make_unique<platform::db::Table>(Database, "user", platform::db::Access::ReadWrite)),
      onLogin_(std::move(OnLogin)), unlockKey_(std::move(UnlockKey)) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmLoginDlg::btnOkClick);
    connect(ui->btnAnuluj, &QPushButton::clicked, this, &TfrmLoginDlg::btnAnulujClick);
    connect(ui->btnHelp, &QPushButton::clicked, this, &TfrmLoginDlg::btnHelpClick);
    connect(ui->btnForgotPassword, &QPushButton::clicked, this,
            &TfrmLoginDlg::btnForgotPasswordClick);
    SetLowerCaseInput(*ui->edPassword);
    FormCreate();
}

TfrmLoginDlg::~TfrmLoginDlg() = default;

// cbName lists the rows tblAppUser's filter accepts: the parents.
void TfrmLoginDlg::FormCreate() {
    Colour(*ui->cbName, SkinColor(6));
    Colour(*ui->edPassword, SkinColor(6));
    for (tblAppUser->First(); !tblAppUser->Eof(); tblAppUser->Next())
        if (IsParentRow(*tblAppUser))
            ui->cbName->addItem(QString::fromStdString(tblAppUser->FieldByName("name").AsString()));
}

bool TfrmLoginDlg::HasParent() const {
    return ui->cbName->count() > 0;
}

void TfrmLoginDlg::showEvent(QShowEvent* Event) {
    T_frmStdForm::showEvent(Event);
    FormShow();
}

void TfrmLoginDlg::FormShow() {
    if (LocateParent(*tblAppUser))
        ui->cbName->setCurrentText(
            QString::fromStdString(tblAppUser->FieldByName("name").AsString()));
    ui->edPassword->setFocus();
}

bool TfrmLoginDlg::LocateChosenParent() {
    std::string name = ui->cbName->currentText().toStdString();
    for (tblAppUser->First(); !tblAppUser->Eof(); tblAppUser->Next())
        if (IsParentRow(*tblAppUser) && tblAppUser->FieldByName("name").AsString() == name)
            return true;
    return false;
}

void TfrmLoginDlg::RefuseTry(const QString& Text) {
    StdFormsVariant().Message(Text, foundation::ui::TMsgDlgType::mtError, foundation::ui::mbOK);
    ui->edPassword->clear();
    ui->edPassword->setFocus();
}

void TfrmLoginDlg::btnOkClick() {
    if (long wait = foundation::SecondsBeforeNextLogin(std::time(nullptr)); wait > 0) {
        RefuseTry(QString::fromUtf8(foundation::kLoginThrottleText).arg(wait));
        return;
    }
    TLoginMatch match = TLoginMatch::lmNone;
    if (LocateChosenParent())
        match = CheckPassword(*tblAppUser, ui->edPassword->text().toStdString(), unlockKey_);
    foundation::RecordLoginTry(match != TLoginMatch::lmNone, std::time(nullptr));
    if (match == TLoginMatch::lmNone) {
        RefuseTry(QString::fromUtf8("Hasło nieprawidłowe!"));
        return;
    }
    if (match == TLoginMatch::lmEmergency)
        StdFormsVariant().Message(QString::fromUtf8(kEmergencyPasswordReminder),
                                  foundation::ui::TMsgDlgType::mtWarning, foundation::ui::mbOK);
    onLogin_(
        {ui->cbName->currentText().toStdString(), tblAppUser->FieldByName("id_user").AsInteger()});
    accept();
}

void TfrmLoginDlg::btnAnulujClick() {
    reject();
}

void TfrmLoginDlg::btnHelpClick() {
    StdFormsVariant().ShowHelpTopic(QStringLiteral("frmLoginDlg"));
}

void TfrmLoginDlg::btnForgotPasswordClick() {
    if (!LocateChosenParent())
        return;
    std::string code = RequestUnlockCode(*tblAppUser);
    foundation::ui::ShowStdFormParams<TfrmForgotPass>(QString::fromStdString(code));
}

void LoginConsoleUser(const TUser& User) {
    // Unchanged when nobody is logged in at the agent.
    AgentUser agent{dmMain->App->FAgentUserKnown, dmMain->App->FAgentUserName,
                    dmMain->App->FAgentUserId};
    SetConsoleUser(User, *dmMain->Settings, CurrentUser, agent);
    dmMain->App->FAgentUserKnown = agent.known;
    dmMain->App->FAgentUserName = agent.name;
    dmMain->App->FAgentUserId = agent.id;
}

bool ShowLoginDialog(const std::function<void()>& ShowWelcomeForm) {
    // Without a database the data module has already reported why.
    if (!dmMain->Database)
        return false;
    TfrmLoginDlg dialog(dmMain->Database->dbMain(), &LoginConsoleUser, &UnlockCodeKey);
    if (!dialog.HasParent()) {
        if (!MayCreateParentAccount()) {
            platform::MessageBox(kFirstRunRefusedText, kFirstRunRefusedCaption,
                                 platform::MB_OK | platform::MB_ICONERROR);
            return false;
        }
        ShowWelcomeForm();
        return true;
    }
    return dialog.exec() == QDialog::Accepted;
}

} // namespace console
