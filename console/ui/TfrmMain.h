#pragma once

#include "console/core/ConsoleLogin.h"
#include "platform/ipc/WindowMessages.h"

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;

namespace Ui {
class TfrmMain;
}

namespace foundation::ui {
class WidgetWindow;
}

// The console's main window: the parent's login at its first showing, the
// advanced interface (one tab per child) or the simple one (one child, the
// forbidden visits and two download switches), the program, skin and help
// menus, and at its close the agent's user given back and the visit log
// trimmed. The decisions are the core's (ConsoleSession, SimpleInterface,
// ProgramMenu); the window maps its controls onto them.
namespace console {

inline constexpr const char* kWindowNotAvailableText = "Okno \"%1\" nie jest jeszcze dostępne.";
inline constexpr const char* kToAdvancedCaption = "Przełącz na zaawansowany tryb pracy";
inline constexpr const char* kToSimpleCaption = "Przełącz na uproszczony tryb pracy";

// The windows the main window opens that other units build. An empty one
// tells the parent that the window is not available yet (and, for the
// welcome form, ends the console: without it no parent account can exist).
struct TMainWindowActions {
    // First run: creates the parent account and logs the parent in; false
    // when it was cancelled and the console must end.
    std::function<bool()> ShowWelcomeForm;
    // True when the settings wizard ended with "Ok".
    std::function<bool()> ShowSettingsWizard;
    // True when the parent accepts the wizard's help.
    std::function<bool()> ShowWizardQuestion;
    // The options dialog at that page.
    std::function<void(int Page)> ShowOptionsDialog;
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(TMainWindowActions Actions = {}, QWidget* Parent = nullptr);
    ~TfrmMain() override;

    Ui::TfrmMain& Form() { return *ui; }
    platform::ipc::HWND Handle() const;

    // FormShow: the login, the first view, then the window shows. False
    // (nothing shown) when the login was not confirmed, or could not be
    // checked for want of a database: the console ends.
    bool FormShow();
    bool LoginAtStart();
    void RefreshView();
    void LoadView();
    void ShowInterface();
    void SwitchInterface();
    void KeepSingleChild();
    void LoadSimpleBlocking();
    void SaveSimpleBlocking();
    // SkinToTheme's internal error for a number above 5.
    void ApplySkin(std::uint8_t Skin);
    void MarkCurrentSkin();
    // The close's work (the agent's user, the visit log); once.
    void FormClose();

public slots:
    void miSettingsWizardClick();
    void miCheckUpdateClick();
    void miOptionsClick();
    void miRepairDatabaseClick();
    void miHelpClick();
    void miHomeSiteClick();
    void miSendSuggestionClick();
    void miAboutClick();
    void chbBlockExeFilesClick();
    void btnHelpClick();

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void FormCreate();
    void NotAvailable(const char* Window);
    bool ShowSettingsWizard();
    bool SimpleInterfaceInUse() const;
    AgentUser AgentUserAtLogin() const;
    QAction* SkinItem(std::uint8_t Skin) const;

    std::unique_ptr<Ui::TfrmMain> ui;
    std::unique_ptr<foundation::ui::WidgetWindow> window_;
    TMainWindowActions actions_;
    bool started_ = false;
    bool closed_ = false;
};

} // namespace console
