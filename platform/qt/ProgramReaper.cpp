#include "platform/qt/ProgramReaper.h"

#include "platform/process/Process.h"

#include <QSocketNotifier>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::qt {

ProgramReaper::ProgramReaper(QObject* parent) : QObject(parent) {
    platform::SetProgramStartedHook(
        [this](pid_t pid) { QMetaObject::invokeMethod(this, [this, pid] { watch(pid); }); });
}

ProgramReaper::~ProgramReaper() {
    platform::SetProgramStartedHook({});
}

// The process descriptor becomes readable when the program ends. Without
// one (an old kernel) the program is reaped at the next start instead.
void ProgramReaper::watch(pid_t pid) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [notifier, fd, pid] {
        notifier->setEnabled(false);
        platform::WaitForProgram(pid, 0);
        ::close(fd);
        notifier->deleteLater();
    });
}

} // namespace platform::qt
