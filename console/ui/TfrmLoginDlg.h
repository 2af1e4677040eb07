#pragma once

#include "console/core/ConsoleLogin.h"
#include "foundation/ui/T_frmStdForm.h"

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class TfrmLoginDlg;
}

namespace platform::db {
class Database;
class Table;
} // namespace platform::db

// The parent's login to the console, and the request of an emergency
// password when the parent forgot the password.
namespace console {

class TfrmLoginDlg : public foundation::ui::T_frmStdForm {
    Q_OBJECT
public:
    // OnLogin: what a confirmed login does with the chosen parent
    // (SetConsoleUser in the console). UnlockKey: the installation's key of
    // unlock codes, asked for only when it is needed.
    TfrmLoginDlg(platform::db::Database& Database, std::function<void(const TUser&)> OnLogin,
                 std::function<std::string()> UnlockKey, QWidget* Owner = nullptr);
    ~TfrmLoginDlg() override;

    Ui::TfrmLoginDlg& Form() { return *ui; }
    // Whether table user holds a parent (tblAppUser's filter accepts a row).
    bool HasParent() const;

public slots:
    void btnOkClick();
    void btnAnulujClick();
    void btnHelpClick();
    void btnForgotPasswordClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void FormCreate();
    void FormShow();
    // Moves tblAppUser to the parent chosen in cbName.
    bool LocateChosenParent();
    // Shows why a try did not log in and empties the password for the next.
    void RefuseTry(const QString& Text);

    std::unique_ptr<Ui::TfrmLoginDlg> ui;
    std::unique_ptr<platform::db::Table> tblAppUser;
    std::function<void(const TUser&)> onLogin_;
    std::function<std::string()> unlockKey_;
};

// A confirmed login in the running console: SetConsoleUser with the data
// module's settings and application object.
void LoginConsoleUser(const TUser& User);

// Before the main window: the welcome form when no parent account exists
// (ShowWelcomeForm; true), else the login; false when the login was not
// confirmed and the console must end.
bool ShowLoginDialog(const std::function<void()>& ShowWelcomeForm);

} // namespace console
