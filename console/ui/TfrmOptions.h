#pragma once

#include "console/core/UserAddressList.h"
#include "foundation/core/Settings.h"
#include "foundation/ui/T_frmStdForm.h"

#include <memory>

namespace Ui {
class TfrmOptions;
}

class QScrollBar;
class QTableWidget;

namespace console {

class NamedTransactions;

// "Opcje programu": the update switches and the proxy of the settings
// record, the parent's own forbidden and allowed addresses and the parent's
// password. The caller holds the named transaction (ShowOptionsDialog).
class TfrmOptions : public foundation::ui::T_frmStdForm {
    Q_OBJECT
public:
    TfrmOptions(platform::db::Database& Database, foundation::TSettings& Settings,
                QWidget* Owner = nullptr);
    ~TfrmOptions() override;

    // Selects the tab "Ustawienia Proxy" when FOpenAtProxy; always shows.
    bool CanShow() override;

    bool FOpenAtProxy = false;
    TUserAddressList tblNotAllowed;
    TUserAddressList tblAllowed;

public slots:
    void TeThemeButton1Click();
    void btnHelpClick();
    void TabControlChange(int Index);
    void btnChangePasswordClick();
    void btnAddAllowedUrlClick();
    void btnDeleteNotAllowedUrlClick();
    void btnDeleteAllowedUrlClick();
    void btnOpenNotAllowedClick();
    void btnOpenAllowedClick();
    void btnUpdateHistoryClick();
    void sbNotAllowedSitesChange(int Position);
    void sbAllowedSitesChange(int Position);
    void dsNotAllowedSitesDataChange();
    void dsAllowedSitesDataChange();

private:
    void FormCreate();
    void LoadSettings();
    void SaveSettings();
    void OpenAddressLists();
    void ShowList(const TUserAddressList& List, QTableWidget& Grid, QScrollBar& Bar);
    void DeleteAddress(TUserAddressList& List, QTableWidget& Grid, TUserAddressList& Other);
    void OpenCurrentAddress(const TUserAddressList& List, const QTableWidget& Grid);
    void ShowCurrentRow(const TUserAddressList& List, const QTableWidget& Grid, QScrollBar& Bar);
    void ColourGrid(QTableWidget& Grid);

    std::unique_ptr<Ui::TfrmOptions> ui;
    platform::db::Database& database_;
    foundation::TSettings& settings_;
};

// The text of a forbidden row's second column: the category's name, any
// other text unchanged.
QString CategoryColumnText(const QString& Category);

// The options dialog on a copy of its tables: OK brings the changes in
// inside the named transaction "ZRT82" and stamps the settings change,
// anything else writes nothing. True when confirmed.
bool ShowOptionsDialog(platform::db::Database& Database, NamedTransactions& Transactions,
                       foundation::TSettings& Settings, bool OpenAtProxy);
// The same on the data module's database, transactions and settings: what
// the main window's "Opcje" calls.
bool ShowOptionsDialog(bool OpenAtProxy);

} // namespace console
