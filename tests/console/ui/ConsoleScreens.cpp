// Pictures of the console's base windows for docs/screens: the splash, a
// base dialog and the wizard base in each of the six skins.
//   console_screens <folder>
#include "console/core/ui/T_frmStdWizardForm.h"
#include "console/core/ui/TdmMain.h"
#include "console/core/ui/TfrmSplash.h"
#include "foundation/ui/T_frmStdDlg.h"
#include "tests/common/TestSandbox.h"
#include "tests/foundation/ui/ScreenShot.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <iostream>

namespace {

// A dialog as the console's descendants fill it.
class TSampleDialog : public foundation::ui::T_frmStdDlg {
public:
    TSampleDialog() {
        setObjectName(QStringLiteral("TfrmSample"));
        setWindowTitle(QStringLiteral("Ustawienia dziecka"));
        auto* form = new QFormLayout(ClientArea());
        form->addRow(QStringLiteral("Imię:"), new QLineEdit(QStringLiteral("Ola")));
        form->addRow(QStringLiteral("Hasło:"), new QLineEdit(QStringLiteral("••••")));
        form->addRow(QString(), new QCheckBox(QStringLiteral("Blokuj pobieranie programów")));
    }
};

class TSampleWizard : public console::T_frmStdWizardForm {
public:
    TSampleWizard() {
        setObjectName(QStringLiteral("TfrmSampleWizard"));
        setWindowTitle(QStringLiteral("Kreator ustawień"));
        auto* notebook = new QStackedWidget(ClientArea());
        auto* layout = new QVBoxLayout(ClientArea());
        layout->addWidget(notebook);
        const QStringList titles{"Witamy", "Konto rodzica",     "Interfejs",
                                 "Dzieci", "Czas w Internecie", "Kategorie",
                                 "Gotowe"};
        for (const QString& title : titles) {
            auto* page = new QLabel(QStringLiteral("Strona „%1” kreatora.").arg(title));
            page->setWindowTitle(title);
            page->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            notebook->addWidget(page);
        }
        FormCreate();
        FProgress->SetCount(titles.size());
        GoToPage(1);
        GoToPage(2);
    }
};

} // namespace

int main(int argc, char** argv) {
    const QString folder = ui_test::ScreensFolder(argc, argv);
    if (folder.isEmpty())
        return 2;
    testing_support::TestSandbox sandbox;
    QApplication app(argc, argv);
    // The sandbox has no installation: the data module's steps that need
    // one fail quietly, its look and message box stay.
    console::TdmMain dmMain(sandbox.InstallDir(), [](std::exception_ptr) {});
    console::TfrmSplash splash;
    ui_test::SaveScreenShot(splash, folder + QStringLiteral("console-splash.png"));
    for (std::uint8_t skin = 0; skin < 6; ++skin) {
        dmMain.ApplySkin(skin);
        TSampleDialog dialog;
        ui_test::SaveScreenShot(dialog,
                                folder + QStringLiteral("console-dialog-skin%1.png").arg(skin));
        TSampleWizard wizard;
        ui_test::SaveScreenShot(wizard,
                                folder + QStringLiteral("console-wizard-skin%1.png").arg(skin));
    }
    return 0;
}
