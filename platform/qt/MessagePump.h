#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <exception>
#include <functional>

namespace platform::qt {

// Serves this process's windows (platform::ipc) from Qt's event loop on the
// thread that creates the pump: messages are dispatched whenever that loop
// runs, nested loops of modal dialogs included.
class MessagePump : public QObject {
    Q_OBJECT
public:
    explicit MessagePump(QObject* parent = nullptr);

    // Called with an exception that escaped a window handler (the sender has
    // already been answered 0). Without a handler the exception is logged.
    void setExceptionHandler(std::function<void(std::exception_ptr)> handler);

private:
    void dispatch();

    QSocketNotifier notifier_;
    std::function<void(std::exception_ptr)> exceptionHandler_;
};

} // namespace platform::qt
