// Program main of the tray agent.
#include "agent/AgentError.h"
#include "agent/DataModule.h"
#include "agent/FrmMain.h"
#include "foundation/core/AdminRights.h"
#include "foundation/core/AgentChannel.h"
#include "foundation/core/AgentMutexName.h"
#include "foundation/ui/ExceptionReportSetup.h"
#include "foundation/ui/MessageBoxPresenter.h"
#include "foundation/ui/TScrollbinder.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/notify/MessageBox.h"
#include "platform/process/Process.h"
#include "platform/qt/MessagePump.h"
#include "platform/qt/ProgramReaper.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* kSingleInstanceName = "VigilorTray";

bool HasNoShowLoginSwitch(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        QString arg = QString::fromLocal8Bit(argv[i]);
        if ((arg.startsWith('-') || arg.startsWith('/')) &&
            arg.mid(1).compare(QStringLiteral("noshowlfrm"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::string ProgramFolder() {
    return std::filesystem::path(platform::ProgramPath()).parent_path().string() + "/";
}

// The end of the desktop session (SIGTERM, SIGHUP) reaches the window as the
// query that lets it close; it may come while the start-up login dialog is
// open, before the main window is complete.
// A request abandoned because the session ends is no failure to report.
void IgnoreSessionEnd(std::exception_ptr Failure, bool& Handled) {
    try {
        std::rethrow_exception(Failure);
    } catch (const agent::TSessionEnded&) {
        Handled = true;
    } catch (...) {
    }
}

int signalPipe[2] = {-1, -1};
agent::TfrmMain* mainForm = nullptr;
bool sessionEnded = false;

void OnEndSignal(int) {
    char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void EndSession() {
    sessionEnded = true;
    if (mainForm)
        mainForm->WMQueryEndSession();
    QApplication::closeAllWindows(); // an open dialog ends with the session too
    QCoreApplication::quit();
}

void WatchEndOfSession(QObject& owner) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte;
        [[maybe_unused]] ssize_t read = ::read(signalPipe[0], &byte, 1);
        EndSession();
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    if (!foundation::CheckIsAdminRights())
        return 0;
    platform::ipc::NamedMutex instance(kSingleInstanceName, platform::OwnNameScope());
    if (!instance.TryLock())
        return 0;
    // Made here, by root, before the session's programs need it: then no
    // child owns the file (it can still hold the lock; its waiters give up).
    platform::ipc::NamedMutex agentMutex(foundation::kAgentMutexName);

    foundation::ui::TQMApplication app(argc, argv);
    QApplication::setApplicationName(foundation::kAgentWindowCaption);
    QApplication::setQuitOnLastWindowClosed(false);
    foundation::ui::InstallMessageBoxPresenter();
    auto exceptionReport =
        foundation::ui::InstallExceptionReport(foundation::ui::TReportProgram::Agent);
    exceptionReport->OnAppErrorHandle = IgnoreSessionEnd;
    platform::qt::MessagePump pump;
    platform::qt::ProgramReaper reaper; // every program the agent starts
    pump.setExceptionHandler(
        [&exceptionReport](std::exception_ptr e) { exceptionReport->ExceptionHandler(e); });
    WatchEndOfSession(pump);

    agent::TdmMain dmMain(ProgramFolder());
    foundation::ui::TScrollbinder Scrollbinder;
    Scrollbinder.HelpFile = QString::fromStdString(dmMain.ExeDir + "vigilor.sbd");
    dmMain.Scrollbinder = &Scrollbinder;
    agent::TfrmMain frmMain(dmMain, HasNoShowLoginSwitch(argc, argv));
    mainForm = &frmMain;
    int exitCode = sessionEnded ? 0 : app.exec();
    frmMain.DispatchRemainingMessages();
    return exitCode;
}
