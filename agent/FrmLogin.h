#pragma once

#include "platform/db/Table.h"

#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class TfrmLogin;
}

namespace agent {

// "Vigilor - Autoryzacja użytkownika": the user chosen from table user logs
// in once the typed password matches the stored one. Failed tries are slowed
// as at the console's parent login, and counted with its failures.
class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    // Users: table user, whose current row follows the chosen user.
    // LoadCurrentUserProfile logs that row's user in.
    // ShowHelp shows the dialog's help topic; without it "Pomoc" is disabled.
    TfrmLogin(platform::db::Table& Users, std::function<bool()> LoadCurrentUserProfile,
              QWidget* parent = nullptr, std::function<void()> ShowHelp = {});
    ~TfrmLogin() override;

    // -1 selects the first user of the table.
    void SelectUser(int UserId);

public slots:
    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;   // FormShow
    void closeEvent(QCloseEvent* event) override; // the window manager's close does nothing

private:
    void FillUsers();
    void cbUserNameChange(int index);
    // Shows why the try was refused and empties the password.
    void RefuseTry(const QString& Text);

    std::unique_ptr<Ui::TfrmLogin> ui;
    platform::db::Table& users_;
    std::function<bool()> loadCurrentUserProfile_;
    std::function<void()> showHelp_;
    QString wrongPasswordText_;
};

} // namespace agent
