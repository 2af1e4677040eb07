#include "foundation/ui/ExceptionReportSetup.h"

#include "foundation/core/ProgramFiles.h"
#include "foundation/core/QMApp.h"
#include "foundation/core/Version.h"
#include "foundation/ui/FatalSignalReport.h"
#include "platform/registry/SystemSettings.h"

#include <QTimer>
#include <exception>

namespace foundation::ui {
namespace {

QString ReportMailAddress() {
    try {
        return QString::fromStdString(platform::ReadInstallSetting("ErrorReportMail").value_or(""));
    } catch (const std::exception&) {
        return {}; // the user can still type an address in the mail program
    }
}

void ProgramFiles(QStringList& List) {
    std::vector<std::string> files;
    foundation::ProgramFileList(files);
    for (const std::string& file : files)
        List << QString::fromStdString(file);
}

} // namespace

QString ReportSubject(const char* Program) {
    return QStringLiteral("%1 %2 - informacja o błędzie")
        .arg(QLatin1String(Program), QLatin1String(kVigilorVersion));
}

namespace {

const char* ProgramName(TReportProgram Program) {
    switch (Program) {
    case TReportProgram::Console:
        return "vigilor";
    case TReportProgram::Agent:
        return "vigilortray";
    case TReportProgram::Updater:
        return "vigilorupdate";
    }
    return "vigilor";
}

} // namespace

bool TQMApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        if (TQMExceptDialog* dialog = TQMExceptDialog::Installed())
            dialog->ExceptionHandler(std::current_exception());
        else
            throw;
        return false;
    }
}

void ConfigureExceptionDialog(TQMExceptDialog& Dialog, TReportProgram Program,
                              const foundation::TQMApp* App) {
    Dialog.ReportMaxColumns = 100;
    Dialog.MailAddress = ReportMailAddress();
    Dialog.OnBuildAppFileList = ProgramFiles;
    switch (Program) {
    case TReportProgram::Console:
        Dialog.ActiveRaports = kAllRaports & ~Raport(siModuleList);
        Dialog.ReportBlockDelimiterChar = '-';
        Dialog.MailSubject = ReportSubject("Vigilor");
        if (App)
            Dialog.OnCreateCustomReport = [App](QStringList& VReport) {
                std::vector<std::string> lines;
                App->AddAppInfo(lines);
                for (const std::string& line : lines)
                    VReport << QString::fromStdString(line);
            };
        break;
    case TReportProgram::Agent:
        Dialog.ActiveRaports = Raport(siExceptionInfo) | Raport(siStackList) | Raport(siOsInfo) |
                               Raport(siModuleList) | Raport(siAppFileList);
        Dialog.ReportBlockDelimiterChar = '=';
        Dialog.MailSubject = ReportSubject("VigilorTray");
        break;
    case TReportProgram::Updater:
        Dialog.ActiveRaports = kAllRaports; // no custom event: no custom block
        Dialog.ReportBlockDelimiterChar = '-';
        Dialog.MailSubject = ReportSubject("VigilorUpdate");
        break;
    }
}

std::unique_ptr<TQMExceptDialog> InstallExceptionReport(TReportProgram Program,
                                                        const foundation::TQMApp* App) {
    auto dialog = std::make_unique<TQMExceptDialog>();
    ConfigureExceptionDialog(*dialog, Program, App);
    std::string crashFile = FatalSignalFile(ProgramName(Program));
    if (std::optional<TFailure> previous = TakeFatalSignalReport(crashFile))
        QTimer::singleShot(0, dialog.get(), [report = dialog.get(), failure = *previous] {
            report->ShowFatalSignalReport(failure);
        });
    InstallFatalSignalHandlers(crashFile);
    return dialog;
}

} // namespace foundation::ui
