// Program main of the updater: one instance; "/tray" runs one hidden update,
// anything else ("/gui" from the console) opens the window.
#include "foundation/core/AdminRights.h"
#include "foundation/ui/ExceptionReportSetup.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/process/Process.h"
#include "platform/qt/MessagePump.h"
#include "updater/TfrmMain.h"

#include <QApplication>
#include <filesystem>

namespace {

constexpr const char* kSingleInstanceName = "VigilorUpdate";

std::string ProgramFolder() {
    return std::filesystem::path(platform::ProgramPath()).parent_path().string() + "/";
}

// The running copy comes to the front; this one ends.
void ActivateRunningCopy() {
    if (platform::ipc::HWND other = platform::ipc::FindWindow(
            std::string("TfrmMain"), std::string("Vigilor - Aktualizacja")))
        platform::ipc::SetForegroundWindow(other);
}

} // namespace

int main(int argc, char** argv) {
    if (!foundation::CheckIsAdminRights())
        return 0;
    platform::ipc::NamedMutex instance(kSingleInstanceName, platform::OwnNameScope());
    if (!instance.TryLock()) {
        ActivateRunningCopy();
        return 0;
    }
    foundation::ui::TQMApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vigilor - Aktualizacja"));
    auto exceptionReport =
        foundation::ui::InstallExceptionReport(foundation::ui::TReportProgram::Updater);
    platform::qt::MessagePump pump;
    pump.setExceptionHandler(
        [&exceptionReport](std::exception_ptr e) { exceptionReport->ExceptionHandler(e); });

    const bool trayMode = updater::TfrmMain::HasTraySwitch(QApplication::arguments());
    updater::TfrmMain frmMain(ProgramFolder(), trayMode);
    if (!trayMode)
        frmMain.show();
    return app.exec();
}
