#include "agent/FrmLogin.h"

#include "foundation/core/PasswordHash.h"
#include "ui_FrmLogin.h"

#include <QCloseEvent>
#include <QShowEvent>

namespace agent {

TfrmLogin::TfrmLogin(platform::db::Table& Users, std::function<bool()> LoadCurrentUserProfile,
                     QWidget* parent, std::function<void()> ShowHelp)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmLogin>()), users_(Users),
      loadCurrentUserProfile_(std::move(LoadCurrentUserProfile)), showHelp_(std::move(ShowHelp)) {
    ui->setupUi(this);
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
    std::string stored = users_.FieldByName("password").AsString();
    if (!foundation::VerifyPassword(stored, ui->edtPassword->text().toStdString())) {
        ui->lblWrongPassword->setVisible(true);
        ui->edtPassword->clear();
        ui->edtPassword->setFocus();
        return;
    }
    loadCurrentUserProfile_();
    accept();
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
