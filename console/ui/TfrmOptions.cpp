#include "console/ui/TfrmOptions.h"

#include "console/core/NamedTransactions.h"
#include "console/core/OptionsSettings.h"
#include "console/core/OptionsStage.h"
#include "console/core/ParentPassword.h"
#include "console/core/ui/SkinColor.h"
#include "console/core/ui/TdmMain.h"
#include "console/ui/LowerCaseInput.h"
#include "console/ui/TfrmKSBlockURL.h"
#include "console/ui/TfrmUpdateHistory.h"
#include "foundation/core/UrlSplit.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "ui_TfrmOptions.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>

namespace console {

namespace {

using foundation::ui::StdFormsVariant;
using foundation::ui::TMsgDlgType;

enum AddressColumn { colUrl, colCategory };

constexpr const char* kDeleteQuestion = "Czy usunąć zaznaczony adres?";

void WarnOfNewPassword(const char* Text) {
    StdFormsVariant().Message(QString::fromUtf8(Text), TMsgDlgType::mtWarning,
                              foundation::ui::mbOK);
}

// The row a dataset would stand on: the grid's, or the first one.
int CurrentRowOf(const TUserAddressList& List, const QTableWidget& Grid) {
    if (List.RecordCount() == 0)
        return -1;
    const int row = Grid.currentRow();
    return row >= 0 && row < List.RecordCount() ? row : 0;
}

} // namespace

QString CategoryColumnText(const QString& Category) {
    const QString name = CategoryName(Category);
    return name.isEmpty() ? Category : name;
}

TfrmOptions::TfrmOptions(platform::db::Database& Database, foundation::TSettings& Settings,
                         QWidget* Owner)
    : T_frmStdForm(Owner), tblNotAllowed(Database, false), tblAllowed(Database, true),
      ui(std::make_unique<Ui::TfrmOptions>()), database_(Database), settings_(Settings) {
    ui->setupUi(this);
    // The address takes the room the category name leaves.
    QHeaderView& columns = *ui->grdNotAllowedSites->horizontalHeader();
    columns.setStretchLastSection(false);
    columns.setSectionResizeMode(0, QHeaderView::Stretch);
    columns.setSectionResizeMode(1, QHeaderView::ResizeToContents);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    SetLowerCaseInput(*ui->tbPass1);
    SetLowerCaseInput(*ui->tbPass2);
    const QStyle& style = *this->style();
    for (auto* add : {ui->btnAddNotAllowedUrl, ui->btnAddAllowedUrl}) {
        add->setIcon(style.standardIcon(QStyle::SP_FileDialogNewFolder));
        connect(add, &QToolButton::clicked, this, &TfrmOptions::btnAddAllowedUrlClick);
    }
    for (auto* remove : {ui->btnDeleteNotAllowedUrl, ui->btnDeleteAllowedUrl})
        remove->setIcon(style.standardIcon(QStyle::SP_TrashIcon));
    for (auto* open : {ui->btnOpenNotAllowed, ui->btnOpenAllowed})
        open->setIcon(style.standardIcon(QStyle::SP_DirOpenIcon));
    connect(ui->btnDeleteNotAllowedUrl, &QToolButton::clicked, this,
            &TfrmOptions::btnDeleteNotAllowedUrlClick);
    connect(ui->btnDeleteAllowedUrl, &QToolButton::clicked, this,
            &TfrmOptions::btnDeleteAllowedUrlClick);
    connect(ui->btnOpenNotAllowed, &QToolButton::clicked, this,
            &TfrmOptions::btnOpenNotAllowedClick);
    connect(ui->btnOpenAllowed, &QToolButton::clicked, this, &TfrmOptions::btnOpenAllowedClick);
    connect(ui->sbNotAllowedSites, &QScrollBar::valueChanged, this,
            &TfrmOptions::sbNotAllowedSitesChange);
    connect(ui->sbAllowedSites, &QScrollBar::valueChanged, this,
            &TfrmOptions::sbAllowedSitesChange);
    connect(ui->grdNotAllowedSites, &QTableWidget::currentCellChanged, this,
            &TfrmOptions::dsNotAllowedSitesDataChange);
    connect(ui->grdAllowedSites, &QTableWidget::currentCellChanged, this,
            &TfrmOptions::dsAllowedSitesDataChange);
    connect(ui->TabControl, &QTabWidget::currentChanged, this, &TfrmOptions::TabControlChange);
    connect(ui->btnChangePassword, &QPushButton::clicked, this,
            &TfrmOptions::btnChangePasswordClick);
    connect(ui->btnUpdateHistory, &QPushButton::clicked, this, &TfrmOptions::btnUpdateHistoryClick);
    connect(ui->TeThemeButton1, &QPushButton::clicked, this, &TfrmOptions::TeThemeButton1Click);
    connect(ui->TeThemeButton2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnHelp, &QPushButton::clicked, this, &TfrmOptions::btnHelpClick);
    FormCreate();
}

TfrmOptions::~TfrmOptions() = default;

void TfrmOptions::FormCreate() {
    LoadSettings();
    ColourGrid(*ui->grdNotAllowedSites);
    ColourGrid(*ui->grdAllowedSites);
    ui->TabControl->setCurrentWidget(ui->tsAktualization);
}

void TfrmOptions::ColourGrid(QTableWidget& Grid) {
    QPalette palette = Grid.palette();
    palette.setColor(QPalette::Base, SkinColor(6));
    palette.setColor(QPalette::Highlight, SkinColor(8));
    // Colour 8 is a light shade: the row's text keeps the grid's colour.
    palette.setColor(QPalette::HighlightedText, palette.color(QPalette::Text));
    Grid.setPalette(palette);
}

bool TfrmOptions::CanShow() {
    if (FOpenAtProxy)
        ui->TabControl->setCurrentWidget(ui->tsProxy);
    return true;
}

void TfrmOptions::LoadSettings() {
    const foundation::SettingsRecord& record = settings_.Record;
    ui->chbAutoUpgrade->setChecked(record.FAutoUpdateDb);
    ui->chbUpdateExeFiles->setChecked(record.FUpdateExeFiles);
    ui->fraProxySettings->LoadProxy(record.FProxy);
    OpenAddressLists();
}

void TfrmOptions::OpenAddressLists() {
    tblNotAllowed.Open();
    tblAllowed.Open();
    ShowList(tblNotAllowed, *ui->grdNotAllowedSites, *ui->sbNotAllowedSites);
    ShowList(tblAllowed, *ui->grdAllowedSites, *ui->sbAllowedSites);
}

void TfrmOptions::ShowList(const TUserAddressList& List, QTableWidget& Grid, QScrollBar& Bar) {
    {
        const QSignalBlocker blocker(Grid);
        const bool withCategory = Grid.columnCount() > colCategory;
        Grid.clearContents();
        Grid.setRowCount(List.RecordCount());
        for (int row = 0; row < List.RecordCount(); ++row) {
            const TUserAddressRow& address = List.Rows()[static_cast<std::size_t>(row)];
            Grid.setItem(row, colUrl,
                         new QTableWidgetItem(QString::fromStdString(address.CalcUrl)));
            if (withCategory)
                Grid.setItem(row, colCategory,
                             new QTableWidgetItem(
                                 CategoryColumnText(QString::fromStdString(address.Category))));
        }
        if (List.RecordCount() > 0)
            Grid.setCurrentCell(0, colUrl);
    }
    ShowCurrentRow(List, Grid, Bar);
}

// A change of the current row: the bar's range follows the list.
void TfrmOptions::ShowCurrentRow(const TUserAddressList& List, const QTableWidget& Grid,
                                 QScrollBar& Bar) {
    const QSignalBlocker blocker(Bar);
    Bar.setMaximum(std::max(1, List.RecordCount()));
    Bar.setValue(CurrentRowOf(List, Grid) + 1);
}

void TfrmOptions::dsNotAllowedSitesDataChange() {
    ShowCurrentRow(tblNotAllowed, *ui->grdNotAllowedSites, *ui->sbNotAllowedSites);
}

void TfrmOptions::dsAllowedSitesDataChange() {
    ShowCurrentRow(tblAllowed, *ui->grdAllowedSites, *ui->sbAllowedSites);
}

void TfrmOptions::sbNotAllowedSitesChange(int Position) {
    if (Position >= 1 && Position <= tblNotAllowed.RecordCount())
        ui->grdNotAllowedSites->setCurrentCell(Position - 1, colUrl);
}

void TfrmOptions::sbAllowedSitesChange(int Position) {
    if (Position >= 1 && Position <= tblAllowed.RecordCount())
        ui->grdAllowedSites->setCurrentCell(Position - 1, colUrl);
}

void TfrmOptions::TeThemeButton1Click() {
    SaveSettings();
    accept();
}

// The file is written now, before the caller commits the database.
void TfrmOptions::SaveSettings() {
    foundation::ProxyRecord proxy{};
    ui->fraProxySettings->SaveProxy(proxy);
    SaveOptionsSettings(settings_, ui->chbAutoUpgrade->isChecked(),
                        ui->chbUpdateExeFiles->isChecked(), proxy);
}

void TfrmOptions::btnHelpClick() {
    StdFormsVariant().ShowHelpTopic(QStringLiteral("frmOptions"));
}

void TfrmOptions::TabControlChange(int Index) {
    if (Index > 0 && ui->tbPass1->isVisible() && ui->tbPass1->isEnabled())
        ui->tbPass1->setFocus();
}

void TfrmOptions::btnChangePasswordClick() {
    std::string password;
    const TNewPasswordCheck check = CheckNewPassword(ui->tbPass1->text().toStdString(),
                                                     ui->tbPass2->text().toStdString(), password);
    if (check != TNewPasswordCheck::npAccepted) {
        WarnOfNewPassword(NewPasswordMessage(check));
        if (check == TNewPasswordCheck::npDifferent) {
            ui->tbPass1->clear();
            ui->tbPass2->clear();
        }
        return;
    }
    ChangeParentPassword(database_, password);
    StdFormsVariant().Message(QString::fromUtf8(kPasswordChanged), TMsgDlgType::mtInformation,
                              foundation::ui::mbOK);
    ui->tbPass1->clear();
    ui->tbPass2->clear();
}

// Both add buttons: the block page for the forbidden list, the unblock page
// for the allowed one; the parent types the address.
void TfrmOptions::btnAddAllowedUrlClick() {
    const bool unblock = sender() == ui->btnAddAllowedUrl;
    {
        platform::db::Table table(database_, "userurl", platform::db::Access::ReadWrite);
        table.SetIndex("idxHost");
        foundation::ui::ShowBlockURLDialog([] { return std::make_unique<TfrmKSBlockURL>(); },
                                           QString(), unblock, table, 0);
    }
    if (unblock) {
        tblAllowed.Refresh();
        ShowList(tblAllowed, *ui->grdAllowedSites, *ui->sbAllowedSites);
    } else {
        tblNotAllowed.Refresh();
        ShowList(tblNotAllowed, *ui->grdNotAllowedSites, *ui->sbNotAllowedSites);
    }
}

void TfrmOptions::DeleteAddress(TUserAddressList& List, QTableWidget& Grid,
                                TUserAddressList& Other) {
    if (List.RecordCount() == 0)
        return;
    if (StdFormsVariant().Message(QString::fromUtf8(kDeleteQuestion), TMsgDlgType::mtWarning,
                                  foundation::ui::mbYes | foundation::ui::mbNo) !=
        foundation::ui::mrYes)
        return;
    const int row = CurrentRowOf(List, Grid);
    try {
        console::DeleteAddress(List, row, Other);
    } catch (...) {
        OpenAddressLists();
        throw;
    }
    OpenAddressLists();
}

void TfrmOptions::btnDeleteNotAllowedUrlClick() {
    DeleteAddress(tblNotAllowed, *ui->grdNotAllowedSites, tblAllowed);
}

void TfrmOptions::btnDeleteAllowedUrlClick() {
    DeleteAddress(tblAllowed, *ui->grdAllowedSites, tblNotAllowed);
}

void TfrmOptions::OpenCurrentAddress(const TUserAddressList& List, const QTableWidget& Grid) {
    const int row = CurrentRowOf(List, Grid);
    if (row < 0)
        return;
    const std::string& address = List.Rows()[static_cast<std::size_t>(row)].CalcUrl;
    if (address.size() > 2)
        foundation::OpenUrlInBrowser(address);
}

void TfrmOptions::btnOpenNotAllowedClick() {
    OpenCurrentAddress(tblNotAllowed, *ui->grdNotAllowedSites);
}

void TfrmOptions::btnOpenAllowedClick() {
    OpenCurrentAddress(tblAllowed, *ui->grdAllowedSites);
}

void TfrmOptions::btnUpdateHistoryClick() {
    foundation::ui::ShowStdFormInstance(std::make_unique<TfrmUpdateHistory>(database_, this),
                                        nullptr);
}

bool ShowOptionsDialog(platform::db::Database& Database, NamedTransactions& Transactions,
                       foundation::TSettings& Settings, bool OpenAtProxy) {
    TOptionsStage stage(Database);
    return RunInOptionsTransaction(
        Transactions,
        [&] {
            auto form = std::make_unique<TfrmOptions>(stage.Staged(), Settings);
            form->FOpenAtProxy = OpenAtProxy;
            return foundation::ui::ShowStdFormInstance(std::move(form), nullptr);
        },
        [&] { stage.Apply(); });
}

bool ShowOptionsDialog(bool OpenAtProxy) {
    return ShowOptionsDialog(dmMain->RequireDatabase().dbMain(),
                             dmMain->RequireDatabase().Transactions(), *dmMain->Settings,
                             OpenAtProxy);
}

} // namespace console
