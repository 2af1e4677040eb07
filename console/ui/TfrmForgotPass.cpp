#include "console/ui/TfrmForgotPass.h"

#include "console/core/MakerMail.h"
#include "foundation/core/InternalError.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "ui_TfrmForgotPass.h"

#include <QClipboard>
#include <QGuiApplication>
#include <exception>

namespace console {

TfrmForgotPass::TfrmForgotPass(QWidget* Owner)
    : T_frmStdForm(Owner), ui(std::make_unique<Ui::TfrmForgotPass>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    connect(ui->btnSendMail, &QPushButton::clicked, this, &TfrmForgotPass::btnSendMailClick);
    connect(ui->btnCopy, &QPushButton::clicked, this, &TfrmForgotPass::btnCopyClick);
    connect(ui->btnHelp, &QPushButton::clicked, this, &TfrmForgotPass::btnHelpClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmForgotPass::btnCloseClick);
}

TfrmForgotPass::~TfrmForgotPass() = default;

bool TfrmForgotPass::CanShow() {
    bool result = T_frmStdForm::CanShow();
    QString code = GetParam(0).toString();
    ui->labUnlockCode->setText(code);
    if (code.isEmpty())
        foundation::RaiseInternalError("ZRT114", "parametr cannot be empty!");
    return result;
}

// A failing mail program is no error here: the parent can still copy the code.
void TfrmForgotPass::btnSendMailClick() {
    try {
        SendUnlockCode(ui->labUnlockCode->text().toStdString());
    } catch (const std::exception&) {
    }
}

void TfrmForgotPass::btnCopyClick() {
    QGuiApplication::clipboard()->setText(ui->labUnlockCode->text());
}

void TfrmForgotPass::btnHelpClick() {
    foundation::ui::StdFormsVariant().ShowHelpTopic(QStringLiteral("frmForgotPass"));
}

void TfrmForgotPass::btnCloseClick() {
    close();
}

} // namespace console
