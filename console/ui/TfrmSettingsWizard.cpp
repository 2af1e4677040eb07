#include "console/ui/TfrmSettingsWizard.h"

#include "console/core/ui/TdmMain.h"
#include "console/ui/LowerCaseInput.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "foundation/ui/ThemeEngine.h"
#include "ui_TfrmSettingsWizard.h"

#include <QTimer>

namespace console {

namespace {

constexpr int kAutocloseMs = 100;

} // namespace

TfrmSettingsWizard::TfrmSettingsWizard(QWidget* Owner)
    : TfrmSettingsWizard(dmMain->RequireDatabase().dbMain(), *dmMain->Settings, *dmMain, Owner) {}

TfrmSettingsWizard::TfrmSettingsWizard(platform::db::Database& Database,
                                       foundation::TSettings& Settings, IConsolePrompts& Prompts,
                                       QWidget* Owner)
    : T_frmStdWizardForm(Owner), tmrAutoclose(new QTimer(this)),
      ui(std::make_unique<Ui::TfrmSettingsWizard>()), database_(Database), settings_(Settings),
      prompts_(Prompts) {
    SetupClient(*ui);
    FormCreate();
}

TfrmSettingsWizard::~TfrmSettingsWizard() = default;

void TfrmSettingsWizard::FormCreate() {
    labPageIndex->hide();
    labStepDesc->hide();
    btnStart->setText(QStringLiteral("Ok"));
    btnZamknij->setText(QStringLiteral(" Zamknij"));
    tmrAutoclose->setObjectName(QStringLiteral("tmrAutoclose"));
    tmrAutoclose->setInterval(kAutocloseMs);
    connect(tmrAutoclose, &QTimer::timeout, this, &TfrmSettingsWizard::tmrAutocloseTimer);

    rows_ = {{{ui->tbNr1, ui->tbName1, ui->tbPass1, ui->labDefault1},
              {ui->tbNr2, ui->tbName2, ui->tbPass2, ui->labDefault2},
              {ui->tbNr3, ui->tbName3, ui->tbPass3, ui->labDefault3},
              {ui->tbNr4, ui->tbName4, ui->tbPass4, ui->labDefault4}}};
    for (const TNameRowControls& row : rows_)
        SetLowerCaseInput(*row.Password);
    connect(ui->tbPass1, &QLineEdit::textChanged, this, &TfrmSettingsWizard::tbPass1Change);
    connect(ui->TeThemeSpinButton1Up, &QToolButton::clicked, this,
            &TfrmSettingsWizard::TeThemeSpinButton1UpClick);
    connect(ui->TeThemeSpinButton1Down, &QToolButton::clicked, this,
            &TfrmSettingsWizard::TeThemeSpinButton1DownClick);
    connect(ui->chbBlockExeFiles, &QCheckBox::clicked, this,
            &TfrmSettingsWizard::chbBlockExeFilesClick);
    connect(ui->chbBlockDocFiles, &QCheckBox::clicked, this,
            &TfrmSettingsWizard::chbBlockDocFilesClick);
    connect(ui->btnHelp, &QPushButton::clicked, this, &TfrmSettingsWizard::btnHelpClick);

    const TSettingsWizardData::TLoad load = Data.Load(database_, prompts_);
    ShowNameRows();
    if (load.Read > 0)
        SetChildCount(load.Read);
    LoadChild(1);
    if (!load.Ok)
        tmrAutoclose->start();
}

void TfrmSettingsWizard::SetChildCount(int Number) {
    const TSettingsWizardData::TCountChange change = Data.SetChildCount(Number);
    if (change.Changed) {
        ui->tbChildrenCount->setText(QString::number(Data.FChildCount));
        if (Data.FChildCount > 1) {
            for (int i = 0; i < kWizardChildren; ++i)
                for (QWidget* control :
                     {static_cast<QWidget*>(rows_[i].Number), static_cast<QWidget*>(rows_[i].Name),
                      static_cast<QWidget*>(rows_[i].Password)})
                    control->setVisible(i < Data.FChildCount);
            tbPass1Change();
        }
    }
    if (change.TooManyChildren)
        ui->labToManyChildren->setVisible(true);
    FProgress->SetCount(change.StepCount);
}

void TfrmSettingsWizard::TeThemeSpinButton1UpClick() {
    SetChildCount(std::max(Data.FChildCount, 1) + 1);
}

void TfrmSettingsWizard::TeThemeSpinButton1DownClick() {
    SetChildCount(Data.FChildCount - 1);
}

void TfrmSettingsWizard::LoadChild(int Number) {
    Data.FCurrentChild = Number;
    const TChildInfoRec& info = Data.Child(Number).Info;
    for (QLabel* label : {ui->labChildName1, ui->labChildName2, ui->labChildName3})
        label->setText(QString::fromStdString(info.name));
    ui->fraContentRestrictions->SetCategories(info.contentrestr);
    ui->fraAccessTime->SetTimeRules(info);
    ui->chbBlockExeFiles->setChecked(info.exeblocking);
    ui->chbBlockDocFiles->setChecked(info.docblocking);
}

void TfrmSettingsWizard::chbBlockExeFilesClick() {
    Data.Current().Info.exeblocking = ui->chbBlockExeFiles->isChecked();
}

void TfrmSettingsWizard::chbBlockDocFilesClick() {
    Data.Current().Info.docblocking = ui->chbBlockDocFiles->isChecked();
}

// A child's stored password is a hash: its edit starts empty and keeps it
// unless a new one is typed.
void TfrmSettingsWizard::ShowNameRows() {
    for (int i = 0; i < kWizardChildren; ++i) {
        const TWizardChild& child = Data.FChildren[i];
        rows_[i].Name->setText(QString::fromStdString(child.Info.name));
        rows_[i].Password->setPlaceholderText(
            child.Info.password.empty() ? QString() : QString::fromUtf8("(bez zmian)"));
        rows_[i].Password->setText(QString::fromStdString(child.NewPassword));
    }
    tbPass1Change();
}

std::array<TNameRow, kWizardChildren> TfrmSettingsWizard::NameRows() const {
    std::array<TNameRow, kWizardChildren> rows;
    for (int i = 0; i < kWizardChildren; ++i)
        rows[i] = {rows_[i].Name->text().toStdString(), rows_[i].Password->text().toStdString()};
    return rows;
}

// Only the first password edit is bound here: the marks follow the other
// three when the first one changes.
void TfrmSettingsWizard::tbPass1Change() {
    for (int i = 0; i < kWizardChildren; ++i) {
        const TNameRowControls& row = rows_[i];
        row.Default->setVisible(!row.Password->isHidden() &&
                                row.Password->text().trimmed().isEmpty() &&
                                Data.FChildren[i].Info.password.empty());
    }
}

void TfrmSettingsWizard::Warn(const std::string& Text, bool& Ok) {
    foundation::ui::StdFormsVariant().Message(
        QString::fromStdString(Text), foundation::ui::TMsgDlgType::mtWarning, foundation::ui::mbOK);
    Ok = false;
}

void TfrmSettingsWizard::ValidatePage(int PageIndex, bool& Ok) {
    switch (PageIndex) {
    case wpCount:
        SetChildCount(ui->tbChildrenCount->text().toInt());
        break;
    case wpOneName:
        if (!Data.SetSingleChildName(ui->tbChildName->text().toStdString())) {
            Warn(kChildNameMissingText, Ok);
            return;
        }
        ShowNameRows();
        LoadChild(1);
        break;
    case wpNames: {
        const auto rows = NameRows();
        const std::optional<std::string> warning = Data.ValidateNames(rows);
        Data.CopyNameRows(rows);
        LoadChild(1);
        if (warning)
            Warn(*warning, Ok);
        break;
    }
    case wpContent:
        Data.Current().Info.contentrestr = ui->fraContentRestrictions->GetCategories();
        break;
    case wpTime:
        if (ui->fraAccessTime->IsTimeRangeInvalid()) {
            Warn(kTimeRangeInvalidText, Ok);
            return;
        }
        ui->fraAccessTime->GetTimeRules(Data.Current().Info);
        break;
    case wpUpdate:
        Data.FAutoUpgrade = ui->chbAutoUpgrade->isChecked();
        break;
    default:
        break;
    }
}

void TfrmSettingsWizard::PageChanging(int PageIndex, int& TargetPageIndex) {
    const TSettingsWizardData::TPageMove move = Data.PageChanging(PageIndex, TargetPageIndex);
    TargetPageIndex = move.Target;
    if (move.LoadChild != 0)
        LoadChild(move.LoadChild);
}

void TfrmSettingsWizard::PageChanged(int PageIndex) {
    if (PageIndex == wpOneName)
        ui->tbChildName->setFocus();
    else if (PageIndex == wpNames)
        ui->tbName1->setFocus();
}

void TfrmSettingsWizard::Finish(bool&) {
    Data.Finish(database_, settings_);
}

void TfrmSettingsWizard::tmrAutocloseTimer() {
    tmrAutoclose->stop();
    reject();
}

void TfrmSettingsWizard::btnHelpClick() {
    foundation::ui::StdFormsVariant().ShowHelpTopic(QStringLiteral("frmSettingsWizard"));
}

bool ShowSettingsWizard(platform::db::Database& Database, foundation::TSettings& Settings,
                        IConsolePrompts& Prompts) {
    return foundation::ui::ShowStdFormInstance(
        std::make_unique<TfrmSettingsWizard>(Database, Settings, Prompts), nullptr);
}

bool ShowSettingsWizard() {
    return foundation::ui::ShowStdFormInstance(std::make_unique<TfrmSettingsWizard>(), nullptr);
}

} // namespace console
