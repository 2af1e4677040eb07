#include "console/ui/TfrmMain.h"

#include "console/core/ChildInfo.h"
#include "console/core/ConsoleSession.h"
#include "console/core/ProgramMenu.h"
#include "console/core/RepairDatabase.h"
#include "console/core/SimpleInterface.h"
#include "console/core/ui/ConsolePictures.h"
#include "console/core/ui/TdmMain.h"
#include "console/core/ui/TfrmVigilorProgress.h"
#include "console/ui/TfrmAboutProgram.h"
#include "console/ui/TfrmLoginDlg.h"
#include "console/ui/TfrmSendErrorMail.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/SharedBlock.h"
#include "foundation/ui/HourglassCursor.h"
#include "foundation/ui/TQMExceptDialog.h"
#include "foundation/ui/WidgetWindow.h"
#include "ui_TfrmMain.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <array>

namespace console {

namespace {

platform::db::Database& ConsoleDb() {
    return dmMain->RequireDatabase().dbMain();
}

// A failure of the window's start goes to the exception report and the
// console goes on, as a failure inside the message loop would.
void ReportAndGoOn(const std::function<void()>& Step) {
    try {
        Step();
    } catch (...) {
        foundation::ui::TQMExceptDialog* report = foundation::ui::TQMExceptDialog::Installed();
        if (report == nullptr)
            throw;
        report->ExceptionHandler(std::current_exception());
    }
}

// Under a skin's style sheet a palette set on a child does not last: the
// sheet's next polish (the window's showing, the next skin) puts back the
// palette it first saw. There the colour is a rule of the notebook's own;
// the plain look keeps the palette, as a sheet would change its controls.
void SetNotebookColour(QWidget& Notebook, const QColor& Colour) {
    if (!dmMain->TeThemeEngine.IsPlain()) {
        Notebook.setStyleSheet(
            QStringLiteral("#%1 { background: %2; }").arg(Notebook.objectName(), Colour.name()));
        return;
    }
    Notebook.setStyleSheet(QString());
    QPalette colours = Notebook.palette();
    colours.setColor(QPalette::Window, Colour);
    Notebook.setPalette(colours);
}

} // namespace

TfrmMain::TfrmMain(TMainWindowActions Actions, QWidget* Parent)
    : QMainWindow(Parent), ui(std::make_unique<Ui::TfrmMain>()), actions_(std::move(Actions)) {
    ui->setupUi(this);
    connect(ui->miSettingsWizard, &QAction::triggered, this, &TfrmMain::miSettingsWizardClick);
    connect(ui->miInterfaceSwitcher, &QAction::triggered, this, &TfrmMain::SwitchInterface);
    connect(ui->miCheckUpdate, &QAction::triggered, this, &TfrmMain::miCheckUpdateClick);
    connect(ui->miOptions, &QAction::triggered, this, &TfrmMain::miOptionsClick);
    connect(ui->miRepairDatabase, &QAction::triggered, this, &TfrmMain::miRepairDatabaseClick);
    connect(ui->miCloseProgram, &QAction::triggered, this, &QWidget::close);
    connect(ui->miSkins, &QMenu::aboutToShow, this, &TfrmMain::MarkCurrentSkin);
    for (std::uint8_t skin = 0; skin <= 5; ++skin)
        connect(SkinItem(skin), &QAction::triggered, this, [this, skin] { ApplySkin(skin); });
    connect(ui->miHelp, &QAction::triggered, this, &TfrmMain::miHelpClick);
    connect(ui->miHomeSite, &QAction::triggered, this, &TfrmMain::miHomeSiteClick);
    connect(ui->miSendSuggestion, &QAction::triggered, this, &TfrmMain::miSendSuggestionClick);
    connect(ui->miAbout, &QAction::triggered, this, &TfrmMain::miAboutClick);
    connect(ui->chbBlockExeFiles, &QCheckBox::clicked, this, &TfrmMain::chbBlockExeFilesClick);
    connect(ui->chbBlockDocFiles, &QCheckBox::clicked, this, &TfrmMain::chbBlockExeFilesClick);
    connect(ui->btnHelp, &QPushButton::clicked, this, &TfrmMain::btnHelpClick);
    connect(ui->btnCloseForm, &QPushButton::clicked, this, &QWidget::close);
    // After the frame's own handler, which closes its table of users.
    if (auto* frameClose = ui->fraChildInfoTabs->findChild<QAbstractButton*>("btnClose"))
        connect(frameClose, &QAbstractButton::clicked, this, &QWidget::close);
    ui->imgForbiden->setPixmap(TransparentPixmap(il32().value(0)));
    // The caption a second console looks for.
    setWindowTitle(QString::fromUtf8(kConsoleWindowCaption));
    window_ = std::make_unique<foundation::ui::WidgetWindow>(*this);
    ReportAndGoOn([this] { FormCreate(); });
}

TfrmMain::~TfrmMain() = default;

platform::ipc::HWND TfrmMain::Handle() const {
    return window_->Handle();
}

void TfrmMain::FormCreate() {
    if (dmMain == nullptr)
        return;
    dmMain->PrepareForm(*this);
    // Help is shown once the help program's client is connected.
    ui->btnHelp->setEnabled(dmMain->CanShowHelp());
    ui->miHelp->setEnabled(dmMain->CanShowHelp());
    if (dmMain->Database) {
        ui->fraChildInfoTabs->SetDatabase(ConsoleDb());
        ui->frmLogList->SetDatabase(ConsoleDb());
    }
    if (dmMain->Settings)
        ApplySkin(dmMain->Settings->Record.FSkin);
}

// Without a database only a parent logged in through the agent gets the
// window (the console's own login needs the database); its view stays empty,
// the failure was reported by the data module.
bool TfrmMain::FormShow() {
    if (dmMain == nullptr || !LoginAtStart())
        return false;
    started_ = true;
    if (dmMain->Database)
        ReportAndGoOn([this] { RefreshView(); });
    show();
    return true;
}

bool TfrmMain::LoginAtStart() {
    return console::LoginAtStart(foundation::Shared(), dmMain->App->FParentByAgent, [this] {
        bool welcomed = true;
        const bool confirmed = ShowLoginDialog([this, &welcomed] {
            if (actions_.ShowWelcomeForm) {
                welcomed = actions_.ShowWelcomeForm();
                return;
            }
            NotAvailable("Witamy");
            welcomed = false;
        });
        return confirmed && welcomed;
    });
}

void TfrmMain::RefreshView() {
    LoadView();
    ShowInterface();
}

void TfrmMain::LoadView() {
    if (const auto single = DetectSingleChild(ConsoleDb())) {
        dmMain->App->FOneChildMode = single->oneChildMode;
        dmMain->App->FSingleChildId = single->childId;
    }
    if (SimpleInterfaceInUse()) {
        ui->frmLogList->SetShowDate(true);
        ui->frmLogList->LoadSites(dmMain->App->FSingleChildId, 0);
        LoadSimpleBlocking();
    } else {
        ui->fraChildInfoTabs->LoadTabs();
    }
}

void TfrmMain::ShowInterface() {
    const bool simple = SimpleInterfaceInUse();
    if (simple) {
        ui->Notebook->setCurrentWidget(ui->SimpleInterface);
        ui->miInterfaceSwitcher->setText(QString::fromUtf8(kToAdvancedCaption));
        ui->ntbSimpleIntf->setCurrentWidget(ui->frmLogList->IsEmpty() ? ui->AllRight
                                                                      : ui->ForbidenList);
    } else {
        ui->Notebook->setCurrentWidget(ui->ChildList);
        ui->miInterfaceSwitcher->setText(QString::fromUtf8(kToSimpleCaption));
    }
    ui->miSettingsWizard->setVisible(!simple);
}

void TfrmMain::SwitchInterface() {
    const bool toSimple = !SimpleInterfaceInUse();
    if (toSimple) {
        if (dmMain->MessageDlg(kSwitchToSimpleWarning, TMsgDlgType::mtWarning, mbYes | mbNo, 0) !=
            mrYes)
            return;
        KeepSingleChild();
    } else {
        bool wizard = false;
        if (actions_.ShowWizardQuestion)
            wizard = actions_.ShowWizardQuestion();
        else
            NotAvailable("Pomoc czarodzieja");
        if (wizard)
            ShowSettingsWizard();
    }
    dmMain->Settings->Record.FSimpleInterface = toSimple;
    dmMain->Settings->Save();
    RefreshView();
}

void TfrmMain::KeepSingleChild() {
    ui->fraChildInfoTabs->CloseUsers();
    console::KeepSingleChild(ConsoleDb(), AgentUserAtLogin());
}

void TfrmMain::LoadSimpleBlocking() {
    if (const auto blocking = console::LoadSimpleBlocking(ConsoleDb())) {
        ui->chbBlockExeFiles->setChecked(blocking->exeblocking);
        ui->chbBlockDocFiles->setChecked(blocking->docblocking);
    }
}

void TfrmMain::SaveSimpleBlocking() {
    foundation::ui::HourglassCursor hourglass;
    console::SaveSimpleBlocking(
        ConsoleDb(), {ui->chbBlockExeFiles->isChecked(), ui->chbBlockDocFiles->isChecked()});
}

void TfrmMain::ApplySkin(std::uint8_t Skin) {
    dmMain->ApplySkin(Skin);
    dmMain->Settings->Record.FSkin = Skin;
    dmMain->Settings->Save();
    for (QWidget* notebook :
         {static_cast<QWidget*>(ui->Notebook), static_cast<QWidget*>(ui->ntbSimpleIntf)})
        SetNotebookColour(*notebook, dmMain->ThemeColor(11));
    ui->frmLogList->UpdateColors();
}

void TfrmMain::MarkCurrentSkin() {
    const std::uint8_t current = dmMain->Settings->Record.FSkin;
    for (std::uint8_t skin = 0; skin <= 5; ++skin)
        SkinItem(skin)->setChecked(skin == current);
}

void TfrmMain::FormClose() {
    if (!started_ || closed_)
        return;
    closed_ = true;
    if (!dmMain->Database)
        return; // only a parent at the agent came in: nothing to give back
    CloseConsoleSession(ConsoleDb(), AgentUserAtLogin(), dmMain->App->FParentByAgent, *dmMain,
                        foundation::Today());
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
    FormClose();
    QMainWindow::closeEvent(Event);
}

bool TfrmMain::ShowSettingsWizard() {
    if (actions_.ShowSettingsWizard)
        return actions_.ShowSettingsWizard();
    NotAvailable("Czarodziej ustawień");
    return false;
}

void TfrmMain::miSettingsWizardClick() {
    if (ShowSettingsWizard())
        RefreshView();
}

void TfrmMain::miCheckUpdateClick() {
    CheckUpdate(dmMain->App->AppDir);
}

void TfrmMain::miOptionsClick() {
    if (actions_.ShowOptionsDialog)
        actions_.ShowOptionsDialog(0);
    else
        NotAvailable("Opcje");
}

void TfrmMain::miRepairDatabaseClick() {
    ProgressWindowDisplay progress;
    RepairDatabase(dmMain->RequireDatabase(), *dmMain, progress, Handle());
}

void TfrmMain::miHelpClick() {
    dmMain->ShowHelpTopic(QStringLiteral("idh_main"));
}

void TfrmMain::miHomeSiteClick() {
    OpenHomeSite();
}

void TfrmMain::miSendSuggestionClick() {
    ShowFeedbackWindow();
}

void TfrmMain::miAboutClick() {
    foundation::ui::ShowStdForm<TfrmAboutProgram>();
}

void TfrmMain::chbBlockExeFilesClick() {
    SaveSimpleBlocking();
}

void TfrmMain::btnHelpClick() {
    dmMain->ShowHelpTopic(QStringLiteral("idh_MainWindowSimpleInterface"));
}

void TfrmMain::NotAvailable(const char* Window) {
    dmMain->ThemeMessage(QString::fromUtf8(kWindowNotAvailableText).arg(QString::fromUtf8(Window)),
                         foundation::ui::TMsgDlgType::mtInformation, foundation::ui::mbOK);
}

bool TfrmMain::SimpleInterfaceInUse() const {
    return dmMain->Settings->Record.FSimpleInterface;
}

AgentUser TfrmMain::AgentUserAtLogin() const {
    const TVigilorApp& app = *dmMain->App;
    return {app.FAgentUserKnown, app.FAgentUserName, app.FAgentUserId};
}

QAction* TfrmMain::SkinItem(std::uint8_t Skin) const {
    const std::array<QAction*, 6> items{ui->miSkinNone,   ui->miSkinLuna,  ui->miSkinLines,
                                        ui->miSkinViolet, ui->miSkinMetal, ui->miSkinKDE};
    return items.at(Skin);
}

} // namespace console
