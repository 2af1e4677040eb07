#pragma once

#include "agent/CommandServer.h"
#include "agent/DataModule.h"
#include "foundation/core/MessageKinds.h"
#include "platform/ipc/WindowMessages.h"

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <cstdint>
#include <memory>
#include <string>

class QAction;
class QDialog;
class QPainter;

namespace Ui {
class TfrmMain;
}

namespace agent {

using foundation::TMsgDlgType;

// The agent's hidden main window (window class "TfrmMain", caption
// "VigilorTray"): it receives the command channel's requests and hands them
// to its command server, and holds the tray icon, its menu and the login of
// the session's user.
class TfrmMain : public QMainWindow, public TCommandWindows {
    Q_OBJECT
public:
    // FormCreate. NoShowLoginForm: started with "noshowlfrm", keep the user
    // the shared block names instead of logging one in.
    TfrmMain(TdmMain& dm, bool NoShowLoginForm, QWidget* parent = nullptr);
    // FormDestroy.
    ~TfrmMain() override;

    platform::ipc::HWND Handle() const override { return handle_; }
    QMenu* TrayMenu() const;
    QString TrayHint() const { return ctlTrayIcon.toolTip(); }

    // The command server's window message.
    std::int32_t WMFontChange(std::uint32_t wParam, std::int32_t lParam);
    bool CheckNoModalWindow();

    // What the command server asks of the windows.
    void BringToFront(platform::ipc::HWND Window) override;
    void ProcessPendingMessages() override;
    void BuildUserMenu() override;
    void UpdateTrayState() override;
    bool FindAutoLoginUser() override;
    void LoginUser(bool Automatic, platform::ipc::HWND Owner) override;
    void ShowBlockURLDialog(const std::string& Address, bool Unblock,
                            platform::ipc::HWND Owner) override;
    void ShowHelp() override;
    void CommitVisitsAfter(std::chrono::milliseconds delay) override;

    // Tray and login.
    void LoginCurrentUser();
    void OpenLoginDialog(int UserId, platform::ipc::HWND Owner);
    bool ShowLoginDialog(int UserId, platform::ipc::HWND Owner);
    int ShowMessageDialog(const QString& Text, TMsgDlgType Kind, int HelpContext, int Buttons);
    // Shows the help topic of that code; a failure is reported in a box.
    void ShowHelpTopic(const std::string& Topic);
    // What a "Pomoc" button calls for Topic; empty without a help client.
    std::function<void()> HelpFor(const std::string& Topic);

    // The tray menu's left margin: "Vigilor" turned upwards on a gradient.
    void mnuTrayDrawMargin(QPainter& Painter, const QRect& MenuRect) const;
    int MarginWidth() const;

    // End of the desktop session: the window may close now.
    std::int32_t WMQueryEndSession();
    // Before the agent ends: what senders wrote to it (posted visits among
    // it) is dispatched, so the database's close commits those visits too.
    void DispatchRemainingMessages();

public slots:
    void mmiLoginClick();
    void UserMenuItemClick(QAction* Item);
    void mmiLogoutClick();
    void mmiLaunchVigilorClick();
    void mmiCloseClick();
    void mmiHelpClick();
    void ctlTrayIconMouseDown(QSystemTrayIcon::ActivationReason Reason);

protected:
    void closeEvent(QCloseEvent* event) override; // FormCloseQuery

private:
    void FormCreate(bool NoShowLoginForm);
    void CreateTrayIcon();
    void WatchDatabase();
    std::int32_t WindowProc(std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam);
    bool SenderIsSessionManager() const;
    void KeepPublishedUser(int userId);
    int RunModal(QDialog& Dialog);

    std::unique_ptr<Ui::TfrmMain> ui;
    TdmMain& dm;
    TCommandServer server_;
    QSystemTrayIcon ctlTrayIcon;
    platform::ipc::HWND handle_ = 0;
    // The agent's own dialog while it is the server's ModalWindow.
    QPointer<QDialog> modalDialog_;
    bool CanClose = false;
};

} // namespace agent
