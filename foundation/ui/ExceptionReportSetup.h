#pragma once

#include "foundation/ui/TQMExceptDialog.h"

#include <QApplication>
#include <memory>

namespace foundation {
class TQMApp;
}

namespace foundation::ui {

enum class TReportProgram { Console, Agent, Updater };

// The application object of a program with an exception report: an exception
// that escapes an event handler goes to the installed report instead of
// ending the program.
class TQMApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* Receiver, QEvent* Event) override;
};

// Sections, delimiter, subject, address and file list of each program's
// report. App: the console's application object, whose facts fill the
// custom section.
// "<program> <version> - informacja o błędzie": the subject of a report's
// mail.
QString ReportSubject(const char* Program);

void ConfigureExceptionDialog(TQMExceptDialog& Dialog, TReportProgram Program,
                              const foundation::TQMApp* App = nullptr);

// One call in a program's main, after the application object: the configured
// report takes the program's exceptions, fatal signals are written for the
// next start, and a report left by the previous run is shown once the event
// loop runs.
std::unique_ptr<TQMExceptDialog> InstallExceptionReport(TReportProgram Program,
                                                        const foundation::TQMApp* App = nullptr);

} // namespace foundation::ui
