/*
 * Shows lines of text in a modal dialog that can print them. `ShowText` builds the dialog on the
 * stack, hides Cancel, appends the lines to the memo one by one and focuses OK. The dialog is
 * exposed through `ShownTextFile` only while `exec` runs.
 */
#include "helpdesk/ui/TfrmShowTextFile.h"

#include "helpdesk/core/RoutineTrace.h"
#include "ui_TfrmShowTextFile.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>

namespace helpdesk {
namespace {

// The pointer is set only for the length of `ShowText`'s `exec` and reset to nullptr afterwards.
TfrmShowTextFile* shownTextFile = nullptr;

} // namespace

TfrmShowTextFile::TfrmShowTextFile(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmShowTextFile>()) {
    ui->setupUi(this);
    connect(ui->cmdOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->cmdAnuluj, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnDrukuj, &QPushButton::clicked, this, &TfrmShowTextFile::btnDrukujClick);
}

TfrmShowTextFile::~TfrmShowTextFile() = default;

void TfrmShowTextFile::btnDrukujClick() {
    TraceRoutine("uShowTextFile", "TfrmShowTextFile.btnDrukujClick");
    QPrinter printer;
    printer.setDocName(windowTitle());
    QPrintDialog dialog(&printer, this);
    // The memo's whole document is printed, and only when the print dialog is accepted.
    if (dialog.exec() == QDialog::Accepted)
        ui->memText->document()->print(&printer);
}

TfrmShowTextFile* ShownTextFile() {
    return shownTextFile;
}

void ShowText(const std::vector<std::string>& Lines, const std::string& Caption, bool KeepFont) {
    TraceRoutine("uShowTextFile", "ShowText");
    TfrmShowTextFile dialog(QApplication::activeWindow());
    dialog.Form().cmdAnuluj->hide();
    dialog.setWindowTitle(QString::fromStdString(Caption));
    // With `KeepFont` false, the font family is switched before any text is appended, so every
    // line uses it.
    if (!KeepFont)
        dialog.Form().memText->setFontFamily(QStringLiteral("Courier New"));
    for (const auto& line : Lines)
        dialog.Form().memText->append(QString::fromStdString(line));
    dialog.Form().cmdOk->setFocus();
    shownTextFile = &dialog;
    dialog.exec();
    shownTextFile = nullptr;
}

} // namespace helpdesk
