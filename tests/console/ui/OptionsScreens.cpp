// Pictures of the options dialog's four tabs and the update history for
// docs/screens.
//   options_screens <folder>
#include "console/ui/TfrmOptions.h"
#include "console/ui/TfrmUpdateHistory.h"
#include "foundation/core/PasswordHash.h"
#include "tests/foundation/ui/ScreenShot.h"
#include "tests/platform/db/DbTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <filesystem>
#include <iostream>

namespace {

// Rows go in by plain SQL with send set to 0. An empty category with Allow true makes an allowed
// address; the other three land on the forbidden list under their letter.
void AddAddress(platform::db::Database& Database, const char* Host, const char* Category,
                bool Allow) {
    Database.ExecSQL("INSERT INTO userurl (host, path, document, category, allow, send) "
                     "VALUES (?, '/', '', ?, ?, 0)",
                     {Host, Category, Allow});
}

} // namespace

int main(int argc, char** argv) {
    // An empty folder means the argument could not be used, so the program ends with 2 before any
    // window or database exists.
    const QString folder = ui_test::ScreensFolder(argc, argv);
    if (folder.isEmpty())
        return 2;
    db_test::DbSandbox sandbox;
    QApplication app(argc, argv);
    auto database = sandbox.Open();
    AddAddress(*database, "gry-bez-konca.example.pl", "P", false);
    AddAddress(*database, "walka.example.pl", "V", false);
    AddAddress(*database, "czat.example.pl", "S", false);
    AddAddress(*database, "www.szkola-przyklad.pl", "", true);
    // Old version rows are removed first, so the history picture shows only the two rows below:
    // one successful with a two-line log and one failed.
    database->ExecSQL("DELETE FROM version");
    database->ExecSQL("INSERT INTO version (num, date, success, log) VALUES (?, ?, ?, ?)",
                      {"1.0.12", 46000.5, true, "Pobrano url.dif\r\nZainstalowano 12 adresów"});
    database->ExecSQL("INSERT INTO version (num, date, success, log) VALUES (?, ?, ?, ?)",
                      {"1.0.13", 46010.25, false, "Błąd instalacji pliku url.dif"});

    // The file is never saved here. The proxy values only fill the proxy tab's boxes for its
    // picture.
    foundation::TSettings settings(sandbox.DbDir() + "/../Vigilor.cfg");
    settings.Record.FProxy.FEnabled = true;
    settings.Record.FProxy.FServer.Set("proxy.example.pl");
    settings.Record.FProxy.FPort = 8080;
    settings.Record.FProxy.FUser.Set("rodzic");
    console::TfrmOptions options(*database, settings);
    auto* tabs = options.findChild<QTabWidget*>(QStringLiteral("TabControl"));
    const char* const files[] = {"console-options-update.png", "console-options-sites.png",
                                 "console-options-password.png", "console-options-proxy.png"};
    // The box is filled once before the loop, so the password tab's picture shows a box that is
    // not empty.
    options.findChild<QLineEdit*>(QStringLiteral("tbPass1"))->setText(QStringLiteral("nowehaslo"));
    // The file names follow the tab order, so each picture is saved under the name of the tab made
    // current just before it.
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        ui_test::SaveScreenShot(options, folder + QString::fromLatin1(files[tab]));
    }

    console::TfrmUpdateHistory history(*database);
    // Double-clicking row 0 fills the report box with that row's whole log before the picture is
    // taken.
    history.grdHistoryDblClick(0);
    history.findChild<QTableWidget*>(QStringLiteral("grdHistory"))->selectRow(0);
    ui_test::SaveScreenShot(history, folder + QStringLiteral("console-update-history.png"));
    return 0;
}
