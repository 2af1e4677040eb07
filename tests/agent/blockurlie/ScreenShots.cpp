// Pictures of the windows a parent sees, for the documentation:
// vigilor_screens <folder> writes one PNG per window under the offscreen
// platform.
#include "agent/TfrmBlockURLIE.h"
#include "console/core/Schema.h"
#include "foundation/ui/TQMExceptDialog.h"
#include "foundation/ui/TQShowExceptDlg.h"
#include "foundation/ui/TfrmBlockURL.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "tests/common/TestSandbox.h"
#include "tests/foundation/ui/ScreenShot.h"

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <iostream>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// Hidden again once drawn, so the next window is drawn alone.
void Save(QWidget& window, const QString& folder, const QString& name) {
    ui_test::SaveScreenShot(window, folder + name);
    window.hide();
}

void AddBlock(platform::db::Table& table, const char* host, const char* category) {
    table.Append();
    table.FieldByName("host").SetAsString(host);
    table.FieldByName("path").SetAsString("");
    table.FieldByName("document").SetAsString("");
    table.FieldByName("category").SetAsString(category);
    table.FieldByName("allow").SetAsBoolean(false);
    table.Post();
}

void ExceptionReport(const QString& folder) {
    foundation::ui::TQMExceptDialog report;
    report.ReportBlockDelimiterChar = '=';
    report.ActiveRaports = foundation::ui::Raport(foundation::ui::siExceptionInfo) |
                           foundation::ui::Raport(foundation::ui::siStackList) |
                           foundation::ui::Raport(foundation::ui::siOsInfo);
    report.ShowWindow = [&](foundation::ui::TQShowExceptDlg& window) {
        window.findChild<QPlainTextEdit*>("memQuestion")
            ->setPlainText(QStringLiteral("Po kliknięciu „Zablokuj stronę”."));
        window.findChild<QRadioButton*>("rbRare")->setChecked(true);
        Save(window, folder, "exception-report.png");
        window.SetDetailsVisible(true);
        Save(window, folder, "exception-report-details.png");
    };
    try {
        throw std::runtime_error("Nie można otworzyć tabeli userurl");
    } catch (...) {
        report.ExceptionHandler(std::current_exception());
    }
}

void BlockDialogs(const QString& folder, platform::db::Table& table) {
    foundation::ui::TfrmBlockURL shared;
    shared.Init(table, "http://www.gry.przyklad.pl/sklep/koszyk.html", false, false);
    Save(shared, folder, "block-url.png");

    agent::TfrmBlockURLIE block;
    block.Init(table, "http://www.gry.przyklad.pl/sklep/koszyk.html", false, false);
    block.SetLevel(2);
    Save(block, folder, "block-url-agent.png");

    agent::TfrmBlockURLIE typed;
    typed.Init(table, {}, false, true);
    Save(typed, folder, "block-url-agent-typed.png");

    agent::TfrmBlockURLIE unblock;
    unblock.Init(table, "http://www.gry.przyklad.pl/sklep/koszyk.html", true, false);
    Save(unblock, folder, "unblock-url-agent.png");
}

} // namespace

int main(int argc, char** argv) {
    const QString folder = ui_test::ScreensFolder(argc, argv);
    if (folder.isEmpty())
        return 2;
    QApplication app(argc, argv);
    app.setApplicationDisplayName(QStringLiteral("VigilorTray"));
    try {
        testing_support::TestSandbox sandbox;
        std::string db = sandbox.Root() + "/DB";
        ::mkdir(db.c_str(), 0755);
        platform::db::Database database(db, "zrzuty-ekranu");
        database.Connect(true);
        database.CreateTable(console::TableDefByName("userurl"));
        platform::db::Table table(database, "userurl");
        table.Open();
        AddBlock(table, "przyklad.pl", "P");
        ExceptionReport(folder);
        BlockDialogs(folder, table);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
