#include "platform/qt/MessagePump.h"

#include "platform/ipc/WindowMessages.h"

#include <QtGlobal>

namespace platform::qt {

MessagePump::MessagePump(QObject* parent)
    : QObject(parent), notifier_(platform::ipc::MessageFd(), QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, &MessagePump::dispatch);
}

void MessagePump::setExceptionHandler(std::function<void(std::exception_ptr)> handler) {
    exceptionHandler_ = std::move(handler);
}

// Exceptions must not cross Qt's event loop.
void MessagePump::dispatch() {
    try {
        platform::ipc::ProcessMessages();
    } catch (...) {
        if (exceptionHandler_) {
            exceptionHandler_(std::current_exception());
            return;
        }
        try {
            throw;
        } catch (const std::exception& error) {
            qWarning("window message handler failed: %s", error.what());
        } catch (...) {
            qWarning("window message handler failed");
        }
    }
}

} // namespace platform::qt
