#include "console/ui/TfraProxySettings.h"

#include "console/core/OptionsSettings.h"
#include "ui_TfraProxySettings.h"

#include <QKeyEvent>

namespace console {

namespace {

std::string EnteredText(const QLineEdit& Edit) {
    return Edit.text().toStdString();
}

bool IsDigitText(const QString& Typed) {
    for (QChar ch : Typed)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

TfraProxySettings::TfraProxySettings(QWidget* Parent)
    : T_fraStdFrame(Parent), ui(std::make_unique<Ui::TfraProxySettings>()) {
    ui->setupUi(this);
    ui->tbPort->installEventFilter(this);
    connect(ui->chbProxyEnabled, &QCheckBox::toggled, this,
            &TfraProxySettings::chbProxyEnabledClick);
    chbProxyEnabledClick();
}

TfraProxySettings::~TfraProxySettings() = default;

void TfraProxySettings::LoadProxy(const foundation::ProxyRecord& Proxy) {
    const TProxyTexts texts = ProxyTexts(Proxy);
    ui->chbProxyEnabled->setChecked(texts.Enabled);
    ui->tbServer->setText(QString::fromStdString(texts.Server));
    ui->tbPort->setText(QString::fromStdString(texts.Port));
    ui->tbUserName->setText(QString::fromStdString(texts.User));
    ui->tbPassword->setText(QString::fromStdString(texts.Password));
    chbProxyEnabledClick();
}

void TfraProxySettings::SaveProxy(foundation::ProxyRecord& Proxy) const {
    Proxy = MakeProxyRecord({ui->chbProxyEnabled->isChecked(), EnteredText(*ui->tbServer),
                             EnteredText(*ui->tbPort), EnteredText(*ui->tbUserName),
                             EnteredText(*ui->tbPassword)});
}

void TfraProxySettings::chbProxyEnabledClick() {
    const bool enabled = ui->chbProxyEnabled->isChecked();
    for (QLineEdit* edit : {ui->tbServer, ui->tbPort, ui->tbUserName, ui->tbPassword})
        edit->setEnabled(enabled);
}

bool TfraProxySettings::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == ui->tbPort && Event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent*>(Event)->text();
        const bool character = !typed.isEmpty() && typed.at(0).isPrint();
        if (character && !IsDigitText(typed))
            return true;
    }
    return T_fraStdFrame::eventFilter(Watched, Event);
}

} // namespace console
