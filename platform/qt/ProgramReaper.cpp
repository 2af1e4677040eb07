#include "platform/qt/ProgramReaper.h"

#include "platform/process/Process.h"
#include "platform/sysroot/DescriptorIo.h"

#include <QSocketNotifier>
#include <memory>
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
    auto fd =
        std::make_shared<platform::Descriptor>(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (fd->Get() < 0)
        return;
    // The descriptor lives as long as the connection, that is the notifier,
    // also when the reaper goes first.
    auto* notifier = new QSocketNotifier(fd->Get(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [notifier, fd, pid] {
        notifier->setEnabled(false);
        platform::WaitForProgram(pid, 0);
        notifier->deleteLater();
    });
}

} // namespace platform::qt
