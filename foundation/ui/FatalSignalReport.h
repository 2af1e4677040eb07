#pragma once

#include "foundation/ui/TQMExceptDialog.h"

#include <optional>
#include <string>

// A fatal signal leaves no room for a window: the handler writes the signal
// and its stack to a file, and the next start of the program shows it as a
// report.
namespace foundation::ui {

// The folder of the programs' reports, root's only.
inline constexpr const char* kCrashFolder = "/var/lib/vigilor/crash";

// The program's file for it, in kCrashFolder under the system root.
std::string FatalSignalFile(const std::string& Program);
// Catches SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT; the signal then ends
// the program as it would have.
void InstallFatalSignalHandlers(const std::string& File);
// The failure written by an earlier run, removing the file; none without it.
std::optional<TFailure> TakeFatalSignalReport(const std::string& File);

} // namespace foundation::ui
