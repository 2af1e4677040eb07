#include "updater/TfrmShowRtf.h"

#include "foundation/ui/ThemeEngine.h"
#include "platform/process/Process.h"
#include "ui_TfrmShowRtf.h"

namespace updater {

namespace {

constexpr int kWindowColor = 6;

} // namespace

TfrmShowRtf::TfrmShowRtf(QWidget* parent, const foundation::ui::TTeThemeEngine* engine)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmShowRtf>()) {
    ui_->setupUi(this);
    if (engine != nullptr) {
        engine->ApplyTo(*this);
        // The view's own rule, over the style sheet's edit background.
        if (const auto color = engine->Color(kWindowColor))
            ui_->RichView->setStyleSheet(
                QStringLiteral("QTextBrowser { background: %1; }").arg(color->name()));
    }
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

void ShowRtfWindow(QWidget* owner, const QString& caption, const std::string& document,
                   const foundation::ui::TTeThemeEngine& engine) {
    TfrmShowRtf window(owner, &engine);
    window.setWindowTitle(caption);
    window.LoadDocument(document);
    window.exec();
}

} // namespace updater
