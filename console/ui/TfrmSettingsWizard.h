#pragma once

#include "console/core/ConsolePrompts.h"
#include "console/core/SettingsWizardData.h"
#include "console/core/ui/T_frmStdWizardForm.h"

#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class QTimer;

namespace Ui {
class TfrmSettingsWizard;
}

namespace foundation {
class TSettings;
}

namespace platform::db {
class Database;
}

// The settings wizard: the number of children, their names and passwords,
// each child's content categories, download blocking and time limits, and
// the automatic update of the address database. Finishing replaces every
// child profile of table user with the ones it holds.
namespace console {

class TfrmSettingsWizard : public T_frmStdWizardForm {
    Q_OBJECT
public:
    // The running console's database, settings and message box.
    explicit TfrmSettingsWizard(QWidget* Owner = nullptr);
    TfrmSettingsWizard(platform::db::Database& Database, foundation::TSettings& Settings,
                       IConsolePrompts& Prompts, QWidget* Owner = nullptr);
    ~TfrmSettingsWizard() override;

    Ui::TfrmSettingsWizard& Form() { return *ui; }

    void PageChanged(int PageIndex) override;
    void ValidatePage(int PageIndex, bool& Ok) override;
    void PageChanging(int PageIndex, int& TargetPageIndex) override;
    void Finish(bool& Ok) override;

    void SetChildCount(int Number);
    // Shows the child's settings on the per-child pages.
    void LoadChild(int Number);

    TSettingsWizardData Data;
    QTimer* tmrAutoclose;

public slots:
    void TeThemeSpinButton1UpClick();
    void TeThemeSpinButton1DownClick();
    void chbBlockExeFilesClick();
    void chbBlockDocFilesClick();
    void tbPass1Change();
    void tmrAutocloseTimer();
    void btnHelpClick();

private:
    // One row of the names page.
    struct TNameRowControls {
        QLineEdit* Number;
        QLineEdit* Name;
        QLineEdit* Password;
        QLabel* Default;
    };

    void FormCreate();
    // The names page's rows from the records.
    void ShowNameRows();
    std::array<TNameRow, kWizardChildren> NameRows() const;
    // A warning with OK; the page stays.
    static void Warn(const std::string& Text, bool& Ok);

    std::unique_ptr<Ui::TfrmSettingsWizard> ui;
    platform::db::Database& database_;
    foundation::TSettings& settings_;
    IConsolePrompts& prompts_;
    std::array<TNameRowControls, kWizardChildren> rows_{};
};

// Opens the wizard modally; true when it ended with "Ok" (table user then
// holds the children it set up).
bool ShowSettingsWizard(platform::db::Database& Database, foundation::TSettings& Settings,
                        IConsolePrompts& Prompts);
// The same in the running console (the data module's database, settings and
// message box).
bool ShowSettingsWizard();

} // namespace console
