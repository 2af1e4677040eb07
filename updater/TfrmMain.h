#pragma once

#include "foundation/core/Settings.h"
#include "foundation/ui/ThemeEngine.h"
#include "foundation/ui/WidgetWindow.h"
#include "foundation/update/QMHttpUpdate.h"
#include "updater/UpdateRun.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

namespace Ui {
class TfrmMain;
}

namespace updater {

// The updater's window: three progress bars (the request going out, the
// current download, the agent's installation of the current file) and the
// run's log. In tray mode it stays hidden behind its tray icon, runs one
// update two seconds after the start and ends the program.
class TfrmMain : public QWidget {
    Q_OBJECT
public:
    // exeDir: the updater's folder, with the trailing separator.
    TfrmMain(const std::string& exeDir, bool trayMode);
    ~TfrmMain() override;

    // The switch "tray" after "/" or "-", in any case.
    static bool HasTraySwitch(const QStringList& arguments);

    platform::ipc::HWND Handle() const;
    Ui::TfrmMain& ui() { return *ui_; }
    const TUpdateRun& Run() const { return *run_; }
    const foundation::ui::TTeThemeEngine& ThemeEngine() const { return TeThemeEngine; }
    // WM_FONTCHANGE from the agent: the installation's progress.
    std::int32_t InstallProgressHandler(std::uint32_t wParam, std::int32_t lParam);
    void HttpUpdateAddToLog(const std::string& message);

    void btnUpdateClick();
    void mmiShowClick();
    void timUpdateTimer();
    void TeThemeFormMinToTray();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BindComponentEvents();
    void CenterOnDesktop();
    // The settings record's skin on the engine, and so on this window.
    void ApplySkin();
    void ShowRunning(bool running);
    TStrings LogLines() const;
    void SetLogLines(const TStrings& lines);

    std::unique_ptr<Ui::TfrmMain> ui_;
    std::string ExeDir;
    std::string UpdatesDir;
    foundation::TSettings Settings;
    // The updater's look; its windows take it from here.
    foundation::ui::TTeThemeEngine TeThemeEngine;
    foundation::TQMHttpUpdate HttpUpdate;
    std::unique_ptr<TUpdateRun> run_;
    QSystemTrayIcon ctlTrayIcon;
    QMenu pmTray;
    QTimer timUpdate;
    std::optional<foundation::ui::WidgetWindow> window_;
    bool centred_ = false;
};

} // namespace updater
