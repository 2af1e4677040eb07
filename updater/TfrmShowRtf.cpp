#include "updater/TfrmShowRtf.h"

#include "platform/process/Process.h"
#include "ui_TfrmShowRtf.h"

#include <QPalette>

namespace updater {

TfrmShowRtf::TfrmShowRtf(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmShowRtf>()) {
    ui_->setupUi(this);
    ui_->RichView->document()->setDocumentMargin(5);
    connect(ui_->btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(ui_->RichView, &QTextBrowser::anchorClicked, this, &TfrmShowRtf::RichViewJump);
}

TfrmShowRtf::~TfrmShowRtf() = default;

void TfrmShowRtf::LoadDocument(const std::string& document) {
    ui_->RichView->setHtml(
        QString::fromUtf8(document.data(), static_cast<qsizetype>(document.size())));
}

void TfrmShowRtf::RichViewJump(const QUrl& link) {
    platform::ShellOpen(link.toString().toStdString());
}

void ShowRtfWindow(QWidget* owner, const QString& caption, const std::string& document) {
    TfrmShowRtf window(owner);
    window.setWindowTitle(caption);
    window.LoadDocument(document);
    window.exec();
}

} // namespace updater
