// Pictures of the help program's windows for the documentation:
// scrollbinder_screens <folder> writes one PNG per window under the
// offscreen platform.
#include "helpdesk/ui/Komunika.h"
#include "helpdesk/ui/THelpFormsVariant.h"
#include "helpdesk/ui/TfraFindKeywords.h"
#include "helpdesk/ui/TfrmAboutProgram.h"
#include "helpdesk/ui/TfrmFileVersions.h"
#include "helpdesk/ui/TfrmGetString.h"
#include "helpdesk/ui/TfrmKeywords.h"
#include "helpdesk/ui/TfrmOptions.h"
#include "helpdesk/ui/TfrmShowTextFile.h"
#include "helpdesk/ui/TfrmSimpleProgress.h"
#include "platform/db/Table.h"
#include "tests/foundation/ui/ScreenShot.h"
#include "tests/helpdesk/HelpFixture.h"
#include "ui_TfraFindKeywords.h"
#include "ui_TfrmGetString.h"
#include "ui_TfrmShowTextFile.h"

#include <QApplication>
#include <iostream>
#include <stdexcept>

// The edit layout and the topic dialogs (HelpEditScreens.cpp).
void EditWindows(const QString& folder);

namespace {

// Hidden again once drawn, so the next window is drawn alone.
void Save(QWidget& window, const QString& folder, const QString& name) {
    ui_test::SaveScreenShot(window, folder + name);
    window.hide();
}

void Message(const QString& folder, const QString& name, const std::string& text, std::uint8_t kind,
             const QString& buttons) {
    helpdesk::Komunikat().Text = text;
    helpdesk::TfrmKomunikat dialog;
    dialog.ChooseKind(kind);
    dialog.ChooseButtons(buttons);
    dialog.DopasujWysokosci();
    Save(dialog, folder, name);
}

void MessageWindows(const QString& folder) {
    Message(folder, "help-question.png", "Repairing will take a few minutes - continue?", 1,
            "Pytanie");
    Message(folder, "help-stop.png",
            "{#b}Naprawa bazy danych okazała się niemożliwa.{#ub} Zainstaluj ponownie "
            "program. {#color:navy}Kopia {#color:black}poprzedniej bazy pozostała na dysku, a "
            "{#size:20}plik {#plain}pomocy można zaimportować ponownie z płyty instalacyjnej "
            "lub z kopii zapasowej. {#i}Szczegóły {#ui}znajdziesz w dzienniku systemu.",
            3, "Stop");
    Message(folder, "help-warning.png", "All current data will be permanently lost, continue?", 2,
            "Ostrzezenie");
}

void ReportProgressAndInput(const QString& folder) {
    helpdesk::TfrmShowTextFile report;
    report.setWindowTitle("Import report");
    report.Form().cmdAnuluj->hide();
    for (const char* line :
         {"Comments: ", "Table \"topic\" exists", "Table was opened", "Table was closed",
          "Table \"topic\" is finished. Copied 412 records and get 3 errors.",
          "Table \"version\" not exists"})
        report.Form().memText->append(line);
    Save(report, folder, "help-import-report.png");

    helpdesk::ShowSimpleProgress("Repairing database...", 0);
    helpdesk::UpdateSimpleProgress({}, 0.4);
    Save(*helpdesk::SimpleProgress(), folder, "help-progress.png");
    helpdesk::HideSimpleProgress();

    helpdesk::TfrmGetString input;
    input.Form().labObjasnienie->setText("Add keyword");
    input.Form().tbOdpowiedz->setText("logowanie");
    Save(input, folder, "help-input.png");
}

void VersionsAndOptions(helpdesk_test::HelpFixture& fx, const QString& folder) {
    {
        platform::db::Table version(fx.Module().dbMain(), "version",
                                    platform::db::Access::ReadWrite);
        for (const auto& [number, comment] :
             {std::pair{"1.0", "Pierwsze wydanie pomocy"},
              std::pair{"1.1", "Nowe okno opcji i słowa kluczowe"}}) {
            version.Append();
            version.FieldByName("filever").SetAsString(number);
            version.FieldByName("filecomment").SetAsString(comment);
            version.Post();
        }
    }
    helpdesk::TfrmFileVersions versions(fx.Module().dbMain());
    Save(versions, folder, "help-versions.png");

    helpdesk::TfrmOptions options;
    options.InitDialog(foundation::ui::daEdit, fx.Module().OpenOptions(), QVariant());
    Save(options, folder, "help-options.png");
    fx.Module().OpenOptions().Cancel();
}

void KeywordWindows(helpdesk_test::HelpFixture& fx, const QString& folder) {
    helpdesk_test::AddTopics(fx.Module().dbMain(), {{1, 0, "Logowanie rodzica", "TfrmLogin"},
                                                    {2, 0, "Hasło dziecka", "TfrmChild"},
                                                    {3, 0, "Opcje", "TfrmOptions"}});
    fx.Module().AddTopicKeywords(1, {"hasło", "logowanie", "rodzic"});
    fx.Module().AddTopicKeywords(2, {"hasło", "dziecko"});
    fx.Module().AddTopicKeywords(9, {"aktualizacja"});
    fx.Module().DeleteTopicKeywords(9);
    {
        helpdesk::TfrmKeywords keywords(fx.Module());
        Save(keywords, folder, "help-keywords.png");
    }
    {
        helpdesk::TfraFindKeywords find(fx.Module());
        find.resize(260, 360);
        find.Form().cmbFindKeyword->setEditText("ha");
        Save(find, folder, "help-find-keywords.png");
    }
}

void Windows(const QString& folder) {
    MessageWindows(folder);
    ReportProgressAndInput(folder);

    helpdesk_test::HelpFixture fx;
    helpdesk::THelpFormsVariant variant(fx.AppInfo());
    foundation::ui::SetStdFormsVariant(&variant);
    fx.Module().OpenDatabase(fx.MakeFile("vigilor.sbd"));
    VersionsAndOptions(fx, folder);
    KeywordWindows(fx, folder);

    fx.AppInfo().DeveloperFlag = true;
    helpdesk::TfrmAboutProgram about(fx.AppInfo());
    Save(about, folder, "help-about.png");
    foundation::ui::SetStdFormsVariant(nullptr);
}

} // namespace

int main(int argc, char** argv) {
    const QString folder = ui_test::ScreensFolder(argc, argv);
    if (folder.isEmpty())
        return 2;
    QApplication app(argc, argv);
    try {
        Windows(folder);
        EditWindows(folder);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
