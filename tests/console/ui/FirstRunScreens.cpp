// Pictures of the first run's windows for docs/screens: the welcome form,
// the interface choice, the wizard question and every page of the settings
// wizard for two children.
//   console_first_run_screens <folder>
#include "console/core/SettingsWizardData.h"
#include "console/core/ui/TdmMain.h"
#include "console/ui/TfrmInterfaceSelectDlg.h"
#include "console/ui/TfrmSettingsWizard.h"
#include "console/ui/TfrmWelcomingForm.h"
#include "console/ui/TfrmWizardQuestion.h"
#include "tests/foundation/ui/ScreenShot.h"
#include "tests/platform/db/DbTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <filesystem>
#include <iostream>

namespace {

void SetText(QWidget& Window, const char* Name, const char* Text) {
    Window.findChild<QLineEdit*>(QString::fromLatin1(Name))->setText(QString::fromUtf8(Text));
}

const char* const kPageFiles[] = {"count",    "one-name", "names",  "content",
                                  "download", "time",     "update", "end"};

} // namespace

int main(int argc, char** argv) {
    const QString folder = ui_test::ScreensFolder(argc, argv);
    if (folder.isEmpty())
        return 2;
    db_test::DbSandbox sandbox;
    QApplication app(argc, argv);
    // The sandbox has no installation: the data module's steps that need
    // one fail quietly, its look and message box stay.
    console::TdmMain dmMain({}, [](std::exception_ptr) {});
    auto database = sandbox.Open();
    foundation::TSettings settings(sandbox.DbDir() + "/../Vigilor.cfg");

    console::TfrmWelcomingForm welcome(
        *database, settings, [](const console::TUser&) {}, dmMain);
    SetText(welcome, "edtPasswd1", "tajne");
    SetText(welcome, "edtPasswd2", "tajne");
    ui_test::SaveScreenShot(welcome, folder + QStringLiteral("console-welcome.png"));

    console::TfrmInterfaceSelectDlg choice;
    ui_test::SaveScreenShot(choice, folder + QStringLiteral("console-interface-select.png"));
    console::TfrmWizardQuestion question;
    ui_test::SaveScreenShot(question, folder + QStringLiteral("console-wizard-question.png"));

    // Two children, Ala and Ola, then each page in the order the parent
    // meets them; the one-name page is the road of a single child.
    console::TfrmSettingsWizard wizard(*database, settings, dmMain);
    wizard.findChild<QAbstractButton*>(QStringLiteral("TeThemeSpinButton1Up"))->click();
    ui_test::SaveScreenShot(wizard, folder + QStringLiteral("console-settings-wizard-1-count.png"));
    wizard.btnNastepna->click();
    // The marks follow the first password edit: the second row's first.
    SetText(wizard, "tbName2", "Ola");
    SetText(wizard, "tbPass2", "");
    SetText(wizard, "tbName1", "Ala");
    SetText(wizard, "tbPass1", "kot");
    ui_test::SaveScreenShot(wizard, folder + QStringLiteral("console-settings-wizard-3-names.png"));
    for (int page = console::wpContent; page <= console::wpEnd; ++page) {
        wizard.btnNastepna->click();
        if (page == console::wpTime)
            wizard.findChild<QAbstractButton*>(QStringLiteral("chbEnabled"))->click();
        ui_test::SaveScreenShot(wizard, folder + QStringLiteral("console-settings-wizard-%1-%2.png")
                                                     .arg(page + 1)
                                                     .arg(QString::fromLatin1(kPageFiles[page])));
        if (page == console::wpTime) // on to the update page past Ola's three pages
            for (int i = 0; i < 3; ++i)
                wizard.btnNastepna->click();
    }

    console::TfrmSettingsWizard single(*database, settings, dmMain);
    single.btnNastepna->click();
    SetText(single, "tbChildName", "Zosia");
    ui_test::SaveScreenShot(single,
                            folder + QStringLiteral("console-settings-wizard-2-one-name.png"));
    return 0;
}
