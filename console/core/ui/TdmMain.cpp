#include "console/core/ui/TdmMain.h"

#include "console/core/CheckDatabase.h"
#include "console/core/ChildInfo.h"
#include "console/core/DatabasePassword.h"
#include "foundation/core/InstallPath.h"
#include "foundation/core/InternalError.h"
#include "foundation/core/ProgramFiles.h"
#include "foundation/core/RegUtils.h"
#include "foundation/core/SharedBlock.h"
#include "foundation/core/WinTools.h"
#include "foundation/ui/ExceptionReportSetup.h"
#include "foundation/ui/GraphUtils.h"
#include "foundation/ui/TQMExceptDialog.h"
#include "foundation/ui/ThemeMessage.h"
#include "foundation/ui/VCLUtils.h"
#include "foundation/ui/WidgetWindow.h"
#include "platform/db/DatabaseError.h"
#include "platform/registry/SystemSettings.h"

#include <QApplication>
#include <QPalette>
#include <filesystem>

namespace console {

TdmMain* dmMain = nullptr;

namespace {

using foundation::ui::AdjustColor;
using foundation::ui::GetComponentObjectProp;
using foundation::ui::IsThemedControl;
using foundation::ui::ReportSubject;
using foundation::ui::SetStdFormsVariant;
using foundation::ui::TQMExceptDialog;
using foundation::ui::TStdFormsTexts;
using foundation::ui::TTeThemeForm;

constexpr const char* kRegistryProblem =
    "Wykryto problem z rejestrem programu Vigilor - aplikacja może nie działać poprawnie."
    "Uruchom program Vigilor jako administrator systemu, a jeśli problem się powtórzy "
    "skontaktuj się z serwisem lub zainstaluj ponownie program";

constexpr const char* kHelpProgram = "scrollbinder";

const TStdFormsTexts kConsoleTexts{QStringLiteral("Brak rekordów w tabeli!"),
                                   QStringLiteral(" (Dodawanie)"), QStringLiteral(" (Edycja)"),
                                   QStringLiteral(" (Przegląd)"),
                                   QStringLiteral("Czy na pewno chcesz usunąć dane?")};

} // namespace

TdmMain::TdmMain(std::string ProgramFolder, TReportException ReportException,
                 QWidget* ConsoleWindow)
    : programFolder_(std::move(ProgramFolder)), consoleWindow_(ConsoleWindow),
      reportException_(std::move(ReportException)) {
    TeThemeEngine.setObjectName(QStringLiteral("TeThemeEngine"));
    TeThemeEngine.SetTheme(foundation::TThemeClass::TTeTheme, -125); // hue delta -125
    dmMain = this;
    SetStdFormsVariant(this);
    try {
        DataModuleCreate();
    } catch (const EAbort&) {
        // Its message was shown; nothing to report.
    } catch (...) {
        createFailure_ = std::current_exception();
        if (reportException_)
            reportException_(std::current_exception());
        else if (TQMExceptDialog* report = TQMExceptDialog::Installed())
            report->ExceptionHandler(std::current_exception());
        else
            throw;
    }
}

TdmMain::~TdmMain() {
    DataModuleDestroy();
    SetStdFormsVariant(nullptr);
    dmMain = nullptr;
}

void TdmMain::DataModuleCreate() {
    if (TQMExceptDialog* report = TQMExceptDialog::Installed()) {
        report->MailSubject = ReportSubject("Vigilor");
        report->OnCreateCustomReport = [this](QStringList& Lines) {
            ExceptDialogCreateCustomReport(Lines);
        };
        report->OnBuildAppFileList = [this](QStringList& Files) {
            ExceptDialogBuildAppFileList(Files);
        };
    }
    foundation::OpenSharedBlock();
    sharedBlockOpen_ = true;
    CreateAppObject();
    Settings = std::make_unique<foundation::TSettings>(App->AppDir + foundation::kSettingsFileName);
    Settings->Load();
    ApplySkin(Settings->Record.FSkin);
    if (Settings->Record.FFirstStart)
        RegisterServers();
    WriteInstallPath();
    HelpFile = QString::fromStdString(App->AppDir) + QStringLiteral("vigilor.sbd");
    OpenDatabase();
}

void TdmMain::DataModuleDestroy() {
    Database.reset();
    if (sharedBlockOpen_) {
        foundation::CloseSharedBlock();
        sharedBlockOpen_ = false;
    }
}

void TdmMain::CreateAppObject() {
    App = std::make_unique<TVigilorApp>(kConsoleAppCode);
    if (!programFolder_.empty()) {
        App->AppDir = programFolder_;
        App->DBDir = programFolder_ + "DB/";
    }
    App->AppName = "Vigilor";
    App->Version = kConsoleVersion;
    App->FParentByAgent = false;
    App->FAgentUserKnown = false;
    App->DBVersion = "1.0";
    App->FLastDBUpdate = 0;
}

// Built here rather than with the object: a missing database password is
// then the create event's failure, reported like any other.
void TdmMain::OpenDatabase() {
    Database = std::make_unique<ConsoleDatabase>(App->DBDir, DatabasePassword());
    const DatabaseVersion version = ReadDatabaseVersion(*Database, App->DBVersion);
    App->DBVersion = version.num;
    App->FLastDBUpdate = version.date;
    if (const auto single = DetectSingleChild(Database->dbMain())) {
        App->FOneChildMode = single->oneChildMode;
        App->FSingleChildId = single->childId;
    }
    std::unique_ptr<foundation::ui::WidgetWindow> window;
    if (consoleWindow_ != nullptr)
        window = std::make_unique<foundation::ui::WidgetWindow>(*consoleWindow_);
    CheckDatabase(*Database, *this, window ? window->Handle() : 0);
}

ConsoleDatabase& TdmMain::RequireDatabase() const {
    if (Database)
        return *Database;
    if (createFailure_)
        std::rethrow_exception(createFailure_);
    throw platform::db::DatabaseError(platform::db::ErrorCode::WrongState, {},
                                      "The database is not open");
}

void TdmMain::RegisterServers() {
    // The browser plug-in of the original registration has no counterpart.
    const std::string helpProgram = App->AppDir + kHelpProgram;
    if (std::filesystem::exists(helpProgram))
        foundation::RunProgram("\"" + helpProgram + "\" /REGSERVER");
    Settings->Record.FFirstStart = false;
    Settings->Save();
}

void TdmMain::WriteInstallPath() {
    if (!foundation::InstallDir().empty())
        return;
    try {
        foundation::SetRegistryString(foundation::HKEY_LOCAL_MACHINE, platform::kVigilorKey,
                                      "VigilorPath", App->AppDir);
    } catch (const std::exception&) {
        ThemeMessage(QString::fromUtf8(kRegistryProblem), foundation::ui::TMsgDlgType::mtError,
                     foundation::ui::mbOK);
    }
}

void TdmMain::ApplySkin(std::uint8_t Skin) {
    TeThemeEngine.SetSkin(Skin);
}

QColor TdmMain::ThemeColor(std::uint8_t Index) const {
    if (Settings && Settings->Record.FSkin != 0) {
        if (const auto color = TeThemeEngine.Color(Index))
            return *color;
        foundation::RaiseInternalError("ZRT61", "Unhandled color!");
    }
    const QPalette system = QApplication::palette();
    switch (Index) {
    case 4:
    case 8:
        return AdjustColor(system.color(QPalette::Highlight), 100);
    case 6:
        return system.color(QPalette::Base);
    case 7:
        return system.color(QPalette::Mid);
    case 11:
        return system.color(QPalette::Button);
    case 15:
        return system.color(QPalette::Highlight);
    case 18:
        return system.color(QPalette::HighlightedText);
    default:
        foundation::RaiseInternalError("ZRT61", "Unhandled color!");
    }
}

foundation::ui::TModalResult TdmMain::ThemeMessage(const QString& Text,
                                                   foundation::ui::TMsgDlgType Type,
                                                   foundation::ui::TMsgDlgButtons Buttons) {
    return foundation::ui::ThemeMessage(TeThemeEngine, Text, Type, Buttons);
}

TModalResult TdmMain::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                 int helpContext) {
    return foundation::ui::ThemeMessage(
        TeThemeEngine, QString::fromStdString(text), type,
        foundation::ui::TMsgDlgButtons::fromInt(static_cast<int>(buttons)), helpContext);
}

void TdmMain::ShowHelpTopic(const QString& Topic) {
    if (Scrollbinder != nullptr)
        Scrollbinder->ShowTopicByStr(HelpFile, Topic);
}

void TdmMain::AssignThemeEngine(QWidget& Form) {
    for (QObject* component : Form.findChildren<QObject*>()) {
        QObject* engine = nullptr;
        if (IsThemedControl(*component) &&
            GetComponentObjectProp(component, QStringLiteral("ThemeEngine"), engine) &&
            engine == nullptr)
            SetComponentObjectProp(component, QStringLiteral("ThemeEngine"), &TeThemeEngine);
    }
}

void TdmMain::ExceptDialogCreateCustomReport(QStringList& Report) const {
    if (!App)
        return;
    std::vector<std::string> lines;
    App->AddAppInfo(lines);
    for (const std::string& line : lines)
        Report << QString::fromStdString(line);
}

void TdmMain::ExceptDialogBuildAppFileList(QStringList& FileList) const {
    std::vector<std::string> files;
    foundation::ProgramFileList(files);
    for (const std::string& file : files)
        FileList << QString::fromStdString(file);
}

std::string TdmMain::FormsKey() const {
    return App ? App->FormsKey : std::string("\\SOFTWARE\\Quillmoor\\Vigilor1\\Forms\\");
}

void TdmMain::PrepareForm(QWidget& Form) {
    if (Form.findChild<TTeThemeForm*>(QString(), Qt::FindDirectChildrenOnly) == nullptr)
        new TTeThemeForm(Form);
    AssignThemeEngine(Form);
}

foundation::ui::TModalResult TdmMain::Message(const QString& Text, foundation::ui::TMsgDlgType Type,
                                              foundation::ui::TMsgDlgButtons Buttons) {
    return ThemeMessage(Text, Type, Buttons);
}

const TStdFormsTexts& TdmMain::Texts() const {
    return kConsoleTexts;
}

QString CategoryName(const QString& Letters) {
    if (Letters.isEmpty())
        return {};
    switch (Letters[0].unicode()) {
    case 'D':
        return QStringLiteral("narkotyki");
    case 'P':
        return QStringLiteral("pornografia");
    case 'S':
        return QStringLiteral("sekty");
    case 'V':
        return QStringLiteral("przemoc");
    default:
        return {};
    }
}

} // namespace console
