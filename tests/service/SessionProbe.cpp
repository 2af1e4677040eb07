// A program of the table for the restart tests: once its rights check lets
// it go on, it appends who it runs as and in which session to the file named
// by $VIGILOR_PROBE_REPORT. With $VIGILOR_PROBE_WINDOW set it then shows a
// window "TProbe" and runs until that window is closed. With
// $VIGILOR_PROBE_BUS set it first connects to the session bus as every Qt
// program does, and reports whether it got one.
#include "foundation/core/AdminRights.h"
#include "platform/ipc/MessageNumbers.h"
#include "platform/ipc/WindowMessages.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "-";
}

using platform::ipc::WM_CLOSE;

int RunWindow() {
    namespace ipc = platform::ipc;
    ipc::HWND window = ipc::CreateWindow(
        "TProbe", "probe", 0, [](ipc::HWND, std::uint32_t msg, std::uint32_t, std::int32_t) {
            if (msg == WM_CLOSE)
                ipc::PostQuitMessage(0);
            return 0;
        });
    return window ? ipc::RunMessageLoop() : 3;
}

const char* SessionBus(int argc, char** argv) {
    if (!std::getenv("VIGILOR_PROBE_BUS"))
        return "-";
    QCoreApplication app(argc, argv);
    return QDBusConnection::sessionBus().isConnected() ? "connected" : "refused";
}

} // namespace

int main(int argc, char** argv) {
    if (!foundation::CheckIsAdminRights())
        return 1;
    std::FILE* report = std::fopen(Variable("VIGILOR_PROBE_REPORT"), "a");
    if (!report)
        return 2;
    const char* bus = SessionBus(argc, argv);
    std::fprintf(report,
                 "uid=%u RunFromService=%s VIGILOR_SESSION=%s DISPLAY=%s LOGNAME=%s "
                 "XAUTHORITY=%s XDG_RUNTIME_DIR=%s WAYLAND_DISPLAY=%s "
                 "DBUS_SESSION_BUS_ADDRESS=%s bus=%s\n",
                 static_cast<unsigned>(::getuid()), Variable("RunFromService"),
                 Variable("VIGILOR_SESSION"), Variable("DISPLAY"), Variable("LOGNAME"),
                 Variable("XAUTHORITY"), Variable("XDG_RUNTIME_DIR"), Variable("WAYLAND_DISPLAY"),
                 Variable("DBUS_SESSION_BUS_ADDRESS"), bus);
    std::fclose(report);
    return std::getenv("VIGILOR_PROBE_WINDOW") ? RunWindow() : 0;
}
