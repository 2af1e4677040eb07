// Pictures of the updater's windows for the documentation:
// updater_screens <folder> writes updater-run.png and updater-news.png under
// the offscreen platform.
#include "tests/common/TestSandbox.h"
#include "tests/foundation/ui/ScreenShot.h"
#include "ui_TfrmMain.h"
#include "ui_TfrmShowRtf.h"
#include "updater/TfrmMain.h"
#include "updater/TfrmShowRtf.h"

#include <QApplication>
#include <iostream>
#include <stdexcept>

namespace {

// The window in the middle of a run: the request sent, the second of three
// downloads at 60 %, the agent installing the first file.
void RunWindow(const QString& folder) {
    testing_support::TestSandbox sandbox;
    updater::TfrmMain window(sandbox.InstallDir(), false);
    for (const char* line :
         {"Pobieranie plików aktualizacji", "Łączenie z serwerem", "Połączono z serwerem",
          "Pobieranie pliku 1 z 3", "Pobieranie pliku zakończone", "Pobieranie pliku 2 z 3"})
        window.HttpUpdateAddToLog(line);
    Ui::TfrmMain& ui = window.ui();
    ui.pgSend->setRange(0, 100);
    ui.pgSend->setValue(100);
    ui.lblFileNo->setText(QStringLiteral("Pobieranie pliku 2 z 3"));
    ui.pgRecv->setRange(0, 100);
    ui.pgRecv->setValue(60);
    ui.btnUpdate->setText(QStringLiteral("Przerwij"));
    ui.btnExit->setEnabled(false);
    ui_test::SaveScreenShot(window, folder + "updater-run.png");
}

void NewsWindow(const QString& folder) {
    testing_support::TestSandbox sandbox;
    updater::TfrmMain window(sandbox.InstallDir(), false);
    updater::TfrmShowRtf news(nullptr, &window.ThemeEngine());
    news.LoadDocument(
        "<h2 style=\"color:blue\">Nowa baza adresów</h2>"
        "<p>Baza zabronionych stron została uzupełniona o 1 250 adresów.</p>"
        "<p><i style=\"color:maroon\">gry, czaty, zakupy</i></p>"
        "<p>Szczegóły: <a href=\"https://vigilor.info/nowosci\"><b>https://vigilor.info/nowosci</b>"
        "</a></p>");
    ui_test::SaveScreenShot(news, folder + "updater-news.png");
}

} // namespace

int main(int argc, char** argv) {
    const QString folder = ui_test::ScreensFolder(argc, argv);
    if (folder.isEmpty())
        return 2;
    QApplication app(argc, argv);
    RunWindow(folder);
    NewsWindow(folder);
    return 0;
}
