#include "console/ui/TfrmSendErrorMail.h"

#include "console/core/MakerMail.h"
#include "console/core/ui/SkinColor.h"
#include "console/core/ui/TdmMain.h"
#include "foundation/ui/HourglassCursor.h"
#include "foundation/ui/TQMExceptDialog.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "ui_TfrmSendErrorMail.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <exception>

namespace console {

namespace {

using foundation::ui::StdFormsVariant;

} // namespace

TfrmSendErrorMail::TfrmSendErrorMail(std::string Folder, QWidget* Owner)
    : QDialog(Owner), ui(std::make_unique<Ui::TfrmSendErrorMail>()), folder_(std::move(Folder)) {
    ui->setupUi(this);
    QPalette palette = ui->memLetter->palette();
    palette.setColor(QPalette::Base, SkinColor(6));
    ui->memLetter->setPalette(palette);
    connect(ui->btnSend, &QPushButton::clicked, this, &TfrmSendErrorMail::btnSendClick);
    connect(ui->btnCopy, &QPushButton::clicked, this, &TfrmSendErrorMail::btnCopyClick);
    connect(ui->btnZamknij, &QPushButton::clicked, this, &TfrmSendErrorMail::btnZamknijClick);
    connect(ui->btnHelp, &QPushButton::clicked, this, &TfrmSendErrorMail::btnHelpClick);
    ui->tbSubject->setFocus();
}

TfrmSendErrorMail::~TfrmSendErrorMail() = default;

QStringList TfrmSendErrorMail::GetSystemInfo() {
    using namespace foundation::ui;
    TQMExceptDialog* report = TQMExceptDialog::Installed();
    if (!report)
        return {};
    return report->SystemReport(Raport(siOsInfo) | Raport(siAppFileList) | Raport(siCustomInfo));
}

std::vector<std::string> TfrmSendErrorMail::SystemInfoToSend() const {
    std::vector<std::string> lines;
    if (ui->chbSendOsInfo->isChecked())
        for (const QString& line : GetSystemInfo())
            lines.push_back(line.toStdString());
    return lines;
}

void TfrmSendErrorMail::btnSendClick() {
    foundation::ui::HourglassCursor busy;
    try {
        SendFeedback(ui->tbSubject->text().toStdString(),
                     ui->memLetter->toPlainText().toStdString(), SystemInfoToSend(), folder_);
    } catch (const std::exception&) {
        StdFormsVariant().Message(QString::fromUtf8(kFeedbackFailedText),
                                  foundation::ui::TMsgDlgType::mtInformation, foundation::ui::mbOK);
        return;
    }
    StdFormsVariant().Message(QString::fromUtf8(kFeedbackSentText),
                              foundation::ui::TMsgDlgType::mtInformation, foundation::ui::mbOK);
    accept();
}

void TfrmSendErrorMail::btnCopyClick() {
    foundation::ui::HourglassCursor busy;
    QGuiApplication::clipboard()->setText(QString::fromStdString(
        FeedbackText(ui->tbSubject->text().toStdString(),
                     ui->memLetter->toPlainText().toStdString(), SystemInfoToSend())));
}

void TfrmSendErrorMail::btnZamknijClick() {
    close();
}

void TfrmSendErrorMail::btnHelpClick() {
    StdFormsVariant().ShowHelpTopic(QStringLiteral("idh_SendSuggestionForm"));
}

void ShowFeedbackWindow() {
    TfrmSendErrorMail window(dmMain && dmMain->App ? dmMain->App->AppDir : std::string());
    window.exec();
}

} // namespace console
