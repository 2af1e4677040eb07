#pragma once

// The console's data module: what every window reaches through dmMain
// besides the database: the theme engine and its colours, the themed
// message box, help topics, the exception report's hooks, the install path
// and the servers registered at the first start. It is also the console's
// variant of the base forms.
//
// Constructing it runs the create event, destroying it the destroy event.
// An exception in a step of the create event skips the later steps and goes
// to the exception report; the console goes on.

#include "console/core/ConsoleDatabase.h"
#include "console/core/ConsolePrompts.h"
#include "console/core/ui/TVigilorApp.h"
#include "foundation/core/Settings.h"
#include "foundation/core/Version.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "foundation/ui/ThemeEngine.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace console {

// The help program's client: shows a topic by its name.
class THelpTopicClient {
public:
    virtual ~THelpTopicClient() = default;
    virtual void ShowTopicByStr(const QString& HelpFile, const QString& Topic) = 0;
};

inline constexpr const char* kConsoleAppCode = "Vigilor1";
inline constexpr const char* kConsoleVersion = foundation::kVigilorVersion;

class TdmMain : public QObject, public foundation::ui::TStdFormsVariant, public IConsolePrompts {
    Q_OBJECT
public:
    using TReportException = std::function<void(std::exception_ptr)>;

    // ProgramFolder: the console's own folder (AppDir), with a trailing
    // separator; empty: the running program's. ReportException: where a
    // failure of the create event goes (the installed exception report when
    // empty; console::EAbort is never reported: its message was shown).
    // ConsoleWindow: the console's window while the create event runs (the
    // splash), whose handle the agent keeps while it releases the database.
    explicit TdmMain(std::string ProgramFolder = {}, TReportException ReportException = {},
                     QWidget* ConsoleWindow = nullptr);
    ~TdmMain() override;

    void DataModuleCreate();
    void DataModuleDestroy();

    // Theme colour by number: the skin's, or without a skin the system's
    // colours of 4, 6, 7, 8, 11, 15 and 18; any other raises ZRT61.
    QColor ThemeColor(std::uint8_t Index) const;
    // The themed message box: the skin's look, centred on the screen.
    foundation::ui::TModalResult ThemeMessage(const QString& Text, foundation::ui::TMsgDlgType Type,
                                              foundation::ui::TMsgDlgButtons Buttons);
    // The core's questions, in the themed message box.
    TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            int helpContext) override;
    void ShowHelpTopic(const QString& Topic) override;
    // Every themed control of the form without an engine gets TeThemeEngine.
    void AssignThemeEngine(QWidget& Form);
    // Applies the skin number of the settings record to TeThemeEngine.
    void ApplySkin(std::uint8_t Skin);

    void ExceptDialogCreateCustomReport(QStringList& Report) const;
    void ExceptDialogBuildAppFileList(QStringList& FileList) const;

    void CreateAppObject();
    void WriteInstallPath();
    void RegisterServers();

    // The base forms' console variant.
    std::string FormsKey() const override;
    void PrepareForm(QWidget& Form) override;
    foundation::ui::TModalResult Message(const QString& Text, foundation::ui::TMsgDlgType Type,
                                         foundation::ui::TMsgDlgButtons Buttons) override;
    const foundation::ui::TStdFormsTexts& Texts() const override;
    bool HasHelpButton() const override { return true; }
    bool CanShowHelp() const override { return Scrollbinder != nullptr; }

    foundation::ui::TTeThemeEngine TeThemeEngine;
    // Until the help program's client is connected, help cannot be shown.
    THelpTopicClient* Scrollbinder = nullptr;
    QString HelpFile;

    std::unique_ptr<TVigilorApp> App;
    std::unique_ptr<foundation::TSettings> Settings;
    // The database with its remembered tables and named transactions; null
    // when the create event failed before opening it (no password).
    std::unique_ptr<ConsoleDatabase> Database;
    // The database for an action that needs one; without it the action ends
    // with the failure that kept it from opening.
    ConsoleDatabase& RequireDatabase() const;

private:
    void OpenDatabase();
    std::exception_ptr createFailure_;
    std::string programFolder_;
    QWidget* consoleWindow_;
    TReportException reportException_;
    bool sharedBlockOpen_ = false;
};

// The Polish name of the category of the first letter ("" for none).
QString CategoryName(const QString& Letters);

// The data module of the running console, null before and after it.
extern TdmMain* dmMain;

} // namespace console
