#include "agent/FrmMessage.h"

#include "ui_FrmMessage.h"

#include <QStyle>

namespace agent {
namespace {

QString Caption(TMsgDlgType kind) {
    switch (kind) {
    case TMsgDlgType::mtWarning:
        return QStringLiteral("Ostrzeżenie");
    case TMsgDlgType::mtError:
        return QStringLiteral("Błąd");
    case TMsgDlgType::mtConfirmation:
        return QStringLiteral("Potwierdzenie");
    case TMsgDlgType::mtInformation:
    case TMsgDlgType::mtCustom:
        break;
    }
    return QStringLiteral("Informacja");
}

QStyle::StandardPixmap IconOf(TMsgDlgType kind) {
    switch (kind) {
    case TMsgDlgType::mtWarning:
        return QStyle::SP_MessageBoxWarning;
    case TMsgDlgType::mtError:
        return QStyle::SP_MessageBoxCritical;
    case TMsgDlgType::mtConfirmation:
        return QStyle::SP_MessageBoxQuestion;
    case TMsgDlgType::mtInformation:
    case TMsgDlgType::mtCustom:
        break;
    }
    return QStyle::SP_MessageBoxInformation;
}

} // namespace

TfrmMessage::TfrmMessage(const QString& Text, TMsgDlgType Kind, int Buttons, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmMessage>()) {
    ui->setupUi(this);
    setWindowTitle(Caption(Kind));
    ui->lblMessage->setText(Text);
    ui->imgIcon->setPixmap(style()->standardIcon(IconOf(Kind)).pixmap(32, 32));
    ui->btnYes->setVisible(Buttons & mbYes);
    ui->btnNo->setVisible(Buttons & mbNo);
    ui->btnOk->setVisible(Buttons & mbOK);
    ui->btnCancel->setVisible(Buttons & mbCancel);
    connect(ui->btnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(ui->btnNo, &QPushButton::clicked, this, [this] { done(mrNo); });
    connect(ui->btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmMessage::~TfrmMessage() = default;

} // namespace agent
