#pragma once

#include "console/core/ConsoleLogin.h"
#include "console/core/ConsolePrompts.h"
#include "foundation/ui/T_frmStdForm.h"

#include <functional>
#include <memory>

namespace Ui {
class TfrmWelcomingForm;
}

namespace foundation {
class TSettings;
}

namespace platform::db {
class Database;
}

// The first run: the welcome form creates the first parent account and logs
// the parent in, then the parent chooses the interface and may set the
// children up with the settings wizard.
namespace console {

class TfrmWelcomingForm : public foundation::ui::T_frmStdForm {
    Q_OBJECT
public:
    // The running console's database, settings, login and message box.
    explicit TfrmWelcomingForm(QWidget* Owner = nullptr);
    // OnLogin: what the new parent's login does (LoginConsoleUser in the
    // console). Prompts: the settings wizard's questions.
    TfrmWelcomingForm(platform::db::Database& Database, foundation::TSettings& Settings,
                      std::function<void(const TUser&)> OnLogin, IConsolePrompts& Prompts,
                      QWidget* Owner = nullptr);
    ~TfrmWelcomingForm() override;

    Ui::TfrmWelcomingForm& Form() { return *ui; }

    // The interface choice, then in the advanced interface the wizard
    // question and the wizard.
    void AfterFirstParent();

public slots:
    void btnOkClick();
    // Ends the program.
    void btnCancelClick();
    void btnHelpClick();

protected:
    // Escape is Anuluj.
    void reject() override;

private:
    std::unique_ptr<Ui::TfrmWelcomingForm> ui;
    platform::db::Database& database_;
    foundation::TSettings& settings_;
    std::function<void(const TUser&)> onLogin_;
    IConsolePrompts& prompts_;
};

// The welcome form of the running console, as ShowLoginDialog shows it when
// no parent account exists; false when it was cancelled. Anuluj ends the
// program.
bool ShowWelcomeForm();

} // namespace console
