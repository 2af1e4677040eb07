#pragma once

#include "agent/DataModule.h"
#include "agent/VisitOwnership.h"
#include "agent/update/UpdateHost.h"
#include "agent/update/UpdateInstaller.h"
#include "foundation/core/ShortString.h"
#include "platform/ipc/WindowMessages.h"

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QDialog;
class QPainter;

namespace Ui {
class TfrmMain;
}

namespace agent {

enum class TMsgDlgType;

// The agent's hidden main window: the server end of the command channel
// (window class "TfrmMain", caption "VigilorTray"), the tray icon and its
// menu, and the login of the session's user.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // FormCreate. NoShowLoginForm: started with "noshowlfrm", keep the user
    // the shared block names instead of logging one in.
    TfrmMain(TdmMain& dm, bool NoShowLoginForm, QWidget* parent = nullptr);
    // FormDestroy.
    ~TfrmMain() override;

    platform::ipc::HWND Handle() const { return handle_; }
    QMenu* TrayMenu() const;
    QString TrayHint() const { return ctlTrayIcon.toolTip(); }

    // Command server.
    std::int32_t WMFontChange(std::uint32_t wParam, std::int32_t lParam);
    bool CheckNoModalWindow();
    void WaitDatabaseOpen();
    // One pass of the message queue (channel and Qt); failures of nested
    // requests are reported here and do not reach the waiting one.
    static void ProcessMessages();
    void ReloadDatabase();

    // Commands.
    std::uint8_t ExportWordList(foundation::ShortString<255>& Param1,
                                foundation::ShortString<255>& Param2, int Value);
    void UpdateUserTime();
    int GetDayTime();
    int GetWeekTime();
    int AddURLToLog(const std::string& Site, const std::string& Category);
    void UpdateURLLog(int RecordNumber, const std::string& Category);
    int CanOpenURL(const std::string& Address, std::string& Category);
    void PrepareUpdateSend();
    bool InstallUpdates(bool OnlyRecordFailure);
    void MarkUserUrlSent();
    void SetUser(std::int32_t UserId);
    void ShowBlockURLDialog(const std::string& Address, bool Unblock, platform::ipc::HWND Owner);

    // Tray and login.
    void BuildUserMenu();
    void UpdateTrayState();
    bool FindAutoLoginUser();
    void LoginUser(bool Automatic, platform::ipc::HWND Owner);
    void LoginCurrentUser();
    void OpenLoginDialog(int UserId, platform::ipc::HWND Owner);
    bool ShowLoginDialog(int UserId, platform::ipc::HWND Owner);
    int ShowMessageDialog(const QString& Text, TMsgDlgType Kind, int HelpContext, int Buttons);

    // The tray menu's left margin: "Vigilor" turned upwards on a gradient.
    void mnuTrayDrawMargin(QPainter& Painter, const QRect& MenuRect) const;
    int MarginWidth() const;

    // End of the desktop session: the window may close now.
    std::int32_t WMQueryEndSession();

public slots:
    void mmiLoginClick();
    void UserMenuItemClick(QAction* Item);
    void mmiLogoutClick();
    void mmiLaunchVigilorClick();
    void mmiCloseClick();
    void ctlTrayIconMouseDown(QSystemTrayIcon::ActivationReason Reason);

protected:
    void closeEvent(QCloseEvent* event) override; // FormCloseQuery

private:
    void FormCreate(bool NoShowLoginForm);
    void CreateTrayIcon();
    void ReadUpdateDue();
    std::int32_t WindowProc(std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam);
    bool RunCommand(int Command, std::int32_t lParam);
    void ReleaseDatabaseRequest(platform::ipc::HWND ConsoleWindow);
    void ReopenDatabaseRequest();
    void InstallUpdatesRequest(platform::ipc::HWND UpdaterWindow);
    bool SenderIsAdministrator() const;
    bool SenderIsSessionManager() const;
    bool SenderReleasedTheDatabase() const;
    void KeepPublishedUser(int userId);
    int RunModal(QDialog& Dialog);
    UpdateHost MakeUpdateHost();

    std::unique_ptr<Ui::TfrmMain> ui;
    TdmMain& dm;
    QSystemTrayIcon ctlTrayIcon;
    platform::ipc::HWND handle_ = 0;
    platform::ipc::HWND ModalWindow = 0;
    QPointer<QDialog> modalDialog_;
    bool CanClose = false;
    bool updateDue_ = false;
    std::unique_ptr<TUpdateInstaller> installer_;
    // The sender whose command 3 released the database: command 4 is its
    // (or root's) to send.
    std::optional<platform::ipc::MessageSender> releasedBy_;
    TVisitOwnership visitOwners_;
};

} // namespace agent
