// The updater's window and news window under the offscreen platform.
#include "foundation/core/AgentChannel.h"
#include "foundation/core/Settings.h"
#include "foundation/ui/ThemeEngine.h"
#include "platform/ipc/WindowMessages.h"
#include "tests/common/TestSandbox.h"
#include "ui_TfrmMain.h"
#include "ui_TfrmShowRtf.h"
#include "updater/TfrmMain.h"
#include "updater/TfrmShowRtf.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using updater::TfrmMain;

struct SwitchCase {
    QStringList arguments;
    bool tray;
};

TEST(UpdaterSwitches, OnlyTrayAfterSlashOrDashInAnyCaseStartsHidden) {
    const std::vector<SwitchCase> cases{
        {{"vigilorupdate", "/tray"}, true},   {{"vigilorupdate", "-TRAY"}, true},
        {{"vigilorupdate", "/Tray"}, true},   {{"vigilorupdate", "/gui"}, false},
        {{"vigilorupdate"}, false},           {{"vigilorupdate", "tray"}, false},
        {{"vigilorupdate", "/trayx"}, false}, {{"vigilorupdate", "/gui", "-tray"}, true},
    };
    for (const SwitchCase& row : cases)
        EXPECT_EQ(TfrmMain::HasTraySwitch(row.arguments), row.tray)
            << row.arguments.join(' ').toStdString();
}

class UpdaterWindow : public ::testing::Test {
protected:
    testing_support::TestSandbox sandbox;
    TfrmMain window{sandbox.InstallDir(), false};
};

TEST_F(UpdaterWindow, ShowsTheControlsInTheirOrderAndWaitsForTheButton) {
    window.show();
    EXPECT_EQ(window.windowTitle(), "Vigilor - aktualizacja bazy danych");
    EXPECT_NE(
        platform::ipc::FindWindow(std::string("TfrmMain"), std::string("Vigilor - Aktualizacja")),
        0u)
        << "a second copy finds the window by its registered caption";
    EXPECT_EQ(window.ui().lbl0->text(), "Łączenie z serwerem");
    EXPECT_EQ(window.ui().lblFileNo->text(), "Pobieranie pliku");
    EXPECT_EQ(window.ui().lblFileInstall->text(), "Instalacja pliku");
    EXPECT_EQ(window.ui().btnUpdate->text(), "&Aktualizuj");
    EXPECT_TRUE(window.ui().memLog->toPlainText().isEmpty());
    EXPECT_NE(window.Handle(), 0u);
}

// Centred on the desktop, the update button shows its image from the start,
// and minimising leaves only the tray icon.
TEST_F(UpdaterWindow, OpensCentredAndMinimisesToTheTray) {
    window.show();
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((window.frameGeometry().center() - desktop.center()).manhattanLength(), 4);
    EXPECT_FALSE(window.ui().btnUpdate->icon().isNull());
    window.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000));
    EXPECT_FALSE(window.isMinimized());
    window.mmiShowClick();
    EXPECT_TRUE(window.isVisible());
}

// The agent's progress messages: file number and percent; a message with no
// file count only resets the label; other WM_FONTCHANGE are not progress.
TEST_F(UpdaterWindow, InstallProgressShowsTheFileAndItsPercent) {
    using foundation::MAKELONG;
    window.InstallProgressHandler(MAKELONG(foundation::InstallProgress, 3), MAKELONG(2, 40));
    EXPECT_EQ(window.ui().lblFileInstall->text(), "Instalacja pliku 2 z 3");
    EXPECT_EQ(window.ui().pgFileInstall->value(), 40);
    window.InstallProgressHandler(MAKELONG(foundation::InstallProgress, 0), MAKELONG(5, 90));
    EXPECT_EQ(window.ui().lblFileInstall->text(), "Instalacja pliku");
    EXPECT_EQ(window.ui().pgFileInstall->value(), 40);
    window.InstallProgressHandler(0, MAKELONG(1, 100));
    EXPECT_EQ(window.ui().lblFileInstall->text(), "Instalacja pliku");
    EXPECT_EQ(window.ui().pgFileInstall->value(), 40);
}

// The progress reaches the window as a message of the message layer, as the
// agent sends it.
TEST_F(UpdaterWindow, ProgressArrivesAsAWindowMessage) {
    using foundation::MAKELONG;
    platform::ipc::SendMessage(window.Handle(), foundation::WM_FONTCHANGE,
                               MAKELONG(foundation::InstallProgress, 4), MAKELONG(4, 100));
    EXPECT_EQ(window.ui().lblFileInstall->text(), "Instalacja pliku 4 z 4");
    EXPECT_EQ(window.ui().pgFileInstall->value(), 100);
}

// Without an agent to ask, the run ends at once with its log line and the
// buttons come back.
TEST_F(UpdaterWindow, RunWithoutAnAgentLogsItAndRestoresTheButtons) {
    window.show();
    QTest::mouseClick(window.ui().btnUpdate, Qt::LeftButton);
    EXPECT_TRUE(
        window.ui().memLog->toPlainText().endsWith("\tBłąd uruchomienia aplikacji VigilorTray"))
        << window.ui().memLog->toPlainText().toStdString();
    EXPECT_TRUE(window.ui().btnExit->isEnabled());
    EXPECT_EQ(window.ui().btnUpdate->text(), "&Aktualizuj");
}

// The skin a user chose for the system (the settings record's byte) is the
// updater's look too: its window's background is the skin's dialog colour,
// the news window's view the skin's window colour; skin 0 is the system's.
TEST(UpdaterSkin, TheWindowsTakeTheSkinOfTheSettingsRecord) {
    for (std::uint8_t skin = 0; skin <= 5; ++skin) {
        SCOPED_TRACE(skin);
        testing_support::TestSandbox sandbox;
        foundation::TSettings settings(sandbox.InstallDir() + foundation::kSettingsFileName);
        settings.Record.FSkin = skin;
        settings.Save();
        foundation::ui::TTeThemeEngine chosen;
        chosen.SetTheme(foundation::TThemeClass::TTeTheme, -125);
        chosen.SetSkin(skin);

        TfrmMain window(sandbox.InstallDir(), false);
        window.show();
        EXPECT_EQ(window.ThemeEngine().Theme(), chosen.Theme());
        EXPECT_EQ(window.styleSheet(), chosen.StyleSheet());
        const QColor dialog = chosen.Color(11).value_or(window.palette().color(QPalette::Window));
        EXPECT_EQ(window.grab().toImage().pixelColor(2, 2).rgb(), dialog.rgb());

        updater::TfrmShowRtf news(&window, &window.ThemeEngine());
        news.resize(519, 443);
        news.show();
        QWidget& view = *news.ui().RichView->viewport();
        const QColor background = chosen.Color(6).value_or(view.palette().color(QPalette::Base));
        EXPECT_EQ(view.grab().toImage().pixelColor(view.width() / 2, view.height() / 2).rgb(),
                  background.rgb());
    }
}

TEST(NewsWindow, ShowsTheDocumentWithItsLinks) {
    updater::TfrmShowRtf news;
    news.LoadDocument("<h1>Nowa baza</h1><p>Zobacz <a href=\"https://vigilor.info/nowosci\">"
                      "https://vigilor.info/nowosci</a></p>");
    EXPECT_EQ(news.windowTitle(), "Vigilor - informacja");
    EXPECT_TRUE(news.ui().RichView->toPlainText().startsWith("Nowa baza"));
    EXPECT_NE(news.ui().RichView->toHtml().indexOf("href=\"https://vigilor.info/nowosci\""), -1);
    EXPECT_FALSE(news.ui().RichView->openLinks()) << "links go to the desktop, not into the view";
}

} // namespace
