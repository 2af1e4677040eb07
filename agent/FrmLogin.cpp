#include "agent/FrmLogin.h"

#include "foundation/core/LoginThrottle.h"
#include "foundation/core/PasswordHash.h"
#include "ui_FrmLogin.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <ctime>

namespace agent {

TfrmLogin::TfrmLogin(platform::db::Table& Users, std::function<bool()> LoadCurrentUserProfile,
                     QWidget* parent, std::function<void()> ShowHelp)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmLogin>()), users_(Users),
      loadCurrentUserProfile_(std::move(LoadCurrentUserProfile)), showHelp_(std::move(ShowHelp)) {
    ui->setupUi(this);
    wrongPasswordText_ = ui->lblWrongPassword->text();
    FillUsers();
    connect(ui->cbUserName, &QComboBox::currentIndexChanged, this, &TfrmLogin::cbUserNameChange);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmLogin::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    ui->btnHelp->setEnabled(static_cast<bool>(showHelp_));
    connect(ui->btnHelp, &QPushButton::clicked, this, [this] {
        if (showHelp_)
            showHelp_();
    });
}

TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::FillUsers() {
    users_.First();
    for (int row = 0, count = users_.RecordCount(); row < count; ++row) {
        ui->cbUserName->addItem(QString::fromStdString(users_.FieldByName("name").AsString()),
                                users_.FieldByName("id_user").AsInteger());
        users_.Next();
    }
}

void TfrmLogin::SelectUser(int UserId) {
    if (UserId == -1) {
        users_.First();
        UserId = users_.FieldByName("id_user").AsInteger();
    }
    int index = ui->cbUserName->findData(UserId);
    if (index == ui->cbUserName->currentIndex())
        cbUserNameChange(index);
    else
        ui->cbUserName->setCurrentIndex(index);
}

void TfrmLogin::cbUserNameChange(int index) {
    if (index >= 0)
        users_.FindKey({ui->cbUserName->itemData(index).toInt()});
}

void TfrmLogin::btnOkClick() {
    if (long wait = foundation::SecondsBeforeNextLogin(std::time(nullptr)); wait > 0) {
        RefuseTry(QString::fromUtf8(foundation::kLoginThrottleText).arg(wait));
        return;
    }
    std::string stored = users_.FieldByName("password").AsString();
    bool matches = foundation::VerifyPassword(stored, ui->edtPassword->text().toStdString());
    foundation::RecordLoginTry(matches, std::time(nullptr));
    if (!matches) {
        RefuseTry(wrongPasswordText_);
        return;
    }
    loadCurrentUserProfile_();
    accept();
}

void TfrmLogin::RefuseTry(const QString& Text) {
    ui->lblWrongPassword->setText(Text);
    ui->lblWrongPassword->setVisible(true);
    ui->edtPassword->clear();
    ui->edtPassword->setFocus();
}

void TfrmLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui->edtPassword->setFocus();
}

void TfrmLogin::closeEvent(QCloseEvent* event) {
    if (event->spontaneous())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace agent
