#include "foundation/ui/FatalSignalReport.h"

#include "foundation/ui/ThrowTracker.h"
#include "platform/sysroot/SystemRoot.h"
#include "platform/sysroot/UserFolders.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace foundation::ui {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr const char* kSignalPrefix = "Signal: ";

char reportPath[4096];

// Async-signal-safe: open, write, backtrace_symbols_fd (backtrace is loaded
// beforehand), then the default action.
void OnFatalSignal(int signal) {
    int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char line[32] = "Signal: ";
        std::size_t length = std::strlen(line);
        if (signal >= 10)
            line[length++] = static_cast<char>('0' + signal / 10);
        line[length++] = static_cast<char>('0' + signal % 10);
        line[length++] = '\n';
        [[maybe_unused]] ssize_t written = ::write(fd, line, length);
        void* frames[64];
        int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    ::raise(signal);
}

} // namespace

// Root's reports are under the installation's own state, not a home: each
// system root (a sandbox, a test) keeps its own, and a purge removes them.
// Another user cannot write there and keeps them in a folder of its own.
std::string FatalSignalFile(const std::string& Program) {
    const std::string name = "/" + Program + "-crash.txt";
    if (::geteuid() == 0)
        return platform::SystemPath(kCrashFolder) + name;
    const std::string state = platform::UserStateFolder();
    return state.empty() ? std::string() : state + kUserCrashFolder + name;
}

void InstallFatalSignalHandlers(const std::string& File) {
    if (File.empty())
        return;
    const std::string folder = std::filesystem::path(File).parent_path().string();
    if (::geteuid() == 0)
        platform::MakeSystemDirectory(folder, 0700);
    else
        platform::MakeDirectories(folder, 0700);
    std::strncpy(reportPath, File.c_str(), sizeof reportPath - 1);
    void* warmUp[1];
    ::backtrace(warmUp, 1); // loads the unwinder outside the handler
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        ::sigaction(signal, &action, nullptr);
}

std::optional<TFailure> TakeFatalSignalReport(const std::string& File) {
    QFile file(QString::fromStdString(File));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    TFailure failure;
    failure.StackTime = QFileInfo(file).lastModified().toString(Qt::ISODate);
    file.remove();
    if (lines.isEmpty() || !lines.front().startsWith(QLatin1String(kSignalPrefix)))
        return std::nullopt;
    int signal = lines.takeFirst().mid(static_cast<int>(std::strlen(kSignalPrefix))).toInt();
    const char* abbreviation = ::sigabbrev_np(signal);
    failure.ClassName = QStringLiteral("Signal");
    failure.Message = QStringLiteral("SIG%1 (%2)")
                          .arg(QString::fromLatin1(abbreviation ? abbreviation : "?"),
                               QString::fromLocal8Bit(::strsignal(signal)));
    // The first frames are the handler's own.
    for (qsizetype i = 2; i < lines.size(); ++i)
        failure.StackList << FrameLine(lines[i]);
    return failure;
}

} // namespace foundation::ui
