#pragma once

#include "foundation/ui/TQMExceptDialog.h"

#include <optional>
#include <string>

// A fatal signal leaves no room for a window: the handler writes the signal
// and its stack to a file, and the next start of the program shows it as a
// report.
namespace foundation::ui {

// The folder of root's programs' reports, root's only.
inline constexpr const char* kCrashFolder = "/var/lib/vigilor/crash";
// The folder of another user's reports, below that user's state folder
// (platform::UserStateFolder).
inline constexpr const char* kUserCrashFolder = "/vigilor/crash";

// The program's file for it: run as root, in kCrashFolder under the system
// root; run as another user, in the user's own kUserCrashFolder, which that
// user can write. Empty for a user without a home.
std::string FatalSignalFile(const std::string& Program);
// Catches SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT; the signal then ends
// the program as it would have. The file's folder is made (mode 0700); an
// empty File catches nothing.
void InstallFatalSignalHandlers(const std::string& File);
// The failure written by an earlier run, removing the file; none without it.
std::optional<TFailure> TakeFatalSignalReport(const std::string& File);

} // namespace foundation::ui
