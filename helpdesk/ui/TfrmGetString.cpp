#include "helpdesk/ui/TfrmGetString.h"

#include "helpdesk/core/RoutineTrace.h"
#include "ui_TfrmGetString.h"

#include <QApplication>

namespace helpdesk {
namespace {

TfrmGetString* shownStringPrompt = nullptr;

} // namespace

TfrmGetString::TfrmGetString(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmGetString>()) {
    ui->setupUi(this);
}

TfrmGetString::~TfrmGetString() = default;

void TfrmGetString::showEvent(QShowEvent* event) {
    TraceRoutine("Getstrin", "TfrmGetString.FormShow");
    QDialog::showEvent(event);
    ui->tbOdpowiedz->setFocus();
}

TfrmGetString* ShownGetString() {
    return shownStringPrompt;
}

std::string GetString(const std::string& Prompt, const std::string& Default, int MaxLength) {
    TraceRoutine("Getstrin", "GetString");
    TfrmGetString dialog(QApplication::activeWindow());
    auto& form = dialog.Form();
    form.labObjasnienie->setText(QString::fromStdString(Prompt));
    if (MaxLength != 0)
        form.tbOdpowiedz->setMaxLength(MaxLength);
    form.tbOdpowiedz->setText(QString::fromStdString(Default));
    shownStringPrompt = &dialog;
    int result = dialog.exec();
    shownStringPrompt = nullptr;
    return result == QDialog::Accepted ? form.tbOdpowiedz->text().toStdString() : std::string();
}

} // namespace helpdesk
