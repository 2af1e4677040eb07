// Program main of the console.
#include "console/core/ui/TVigilorApp.h"
#include "console/core/ui/TdmMain.h"
#include "console/core/ui/TfrmSplash.h"
#include "console/ui/TfrmMain.h"
#include "console/ui/TfrmOptions.h"
#include "console/ui/TfrmSettingsWizard.h"
#include "console/ui/TfrmWelcomingForm.h"
#include "console/ui/TfrmWizardQuestion.h"
#include "foundation/core/AdminRights.h"
#include "foundation/ui/ExceptionReportSetup.h"
#include "foundation/ui/MessageBoxPresenter.h"
#include "foundation/ui/TScrollbinder.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/process/Process.h"
#include "platform/qt/MessagePump.h"
#include "platform/qt/ProgramReaper.h"

#include <filesystem>
#include <memory>

namespace {

constexpr const char* kSingleInstanceName = "Vigilor";

std::string ProgramFolder() {
    return std::filesystem::path(platform::ProgramPath()).parent_path().string() + "/";
}

// The data module's help topics through the console's own help process; a
// failure is shown and the calling window goes on.
class TConsoleHelp : public console::THelpTopicClient {
public:
    void ShowTopicByStr(const QString& HelpFile, const QString& Topic) override {
        client_.HelpFile = HelpFile;
        foundation::ui::ShowHelpTopicOrReport(client_, Topic);
    }

private:
    foundation::ui::TScrollbinder client_;
};

} // namespace

int main(int argc, char** argv) {
    if (!foundation::CheckIsAdminRights())
        return 0;
    platform::ipc::NamedMutex instance(kSingleInstanceName, platform::OwnNameScope());
    if (!instance.TryLock()) {
        console::SwitchToRunningConsole();
        return 0;
    }

    foundation::ui::TQMApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vigilor"));
    foundation::ui::InstallMessageBoxPresenter();
    auto exceptionReport =
        foundation::ui::InstallExceptionReport(foundation::ui::TReportProgram::Console);
    platform::qt::MessagePump pump;
    platform::qt::ProgramReaper reaper; // the programs the console starts
    pump.setExceptionHandler(
        [&exceptionReport](std::exception_ptr e) { exceptionReport->ExceptionHandler(e); });

    auto splash = std::make_unique<console::TfrmSplash>();
    splash->ShowAndPaint();
    console::TdmMain dmMain(ProgramFolder(), {}, splash.get());
    TConsoleHelp help;
    dmMain.Scrollbinder = &help;
    console::TMainWindowActions windows;
    windows.ShowWelcomeForm = &console::ShowWelcomeForm;
    windows.ShowSettingsWizard = [] { return console::ShowSettingsWizard(); };
    windows.ShowWizardQuestion = &console::AskWizardQuestion;
    windows.ShowOptionsDialog = [](int Page) { console::ShowOptionsDialog(Page != 0); };
    console::TfrmMain frmMain(windows);
    splash.reset();
    if (!frmMain.FormShow())
        return 0;
    return app.exec();
}
