#include "helpdesk/ui/TfrmAboutProgram.h"

#include "ui_TfrmAboutProgram.h"

#include <QApplication>
#include <QStyle>

namespace helpdesk {

TfrmAboutProgram::TfrmAboutProgram(const TAppInfo& AppInfo)
    : ui(std::make_unique<Ui::TfrmAboutProgram>()) {
    ui->setupUi(this);
    ui->lblAppName->setText(QString::fromStdString(AppInfo.AppName));
    ui->lblVersion->setText(QStringLiteral("Wersja: ") + QString::fromStdString(AppInfo.Version));
    ui->lblInfo->setText(AppInfo.DeveloperFlag ? QStringLiteral("Developer Version") : QString());
    ui->imgLogo->setPixmap(
        QApplication::style()->standardIcon(QStyle::SP_DialogHelpButton).pixmap(64, 64));
}

TfrmAboutProgram::~TfrmAboutProgram() = default;

} // namespace helpdesk
