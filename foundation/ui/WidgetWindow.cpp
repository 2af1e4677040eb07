#include "foundation/ui/WidgetWindow.h"

#include "platform/ipc/MessageNumbers.h"

namespace foundation::ui {

WidgetWindow::WidgetWindow(QWidget& widget, platform::ipc::HWND parent,
                           MessageHandler otherMessages)
    : widget_(&widget) {
    handle_ = platform::ipc::CreateWindow(
        widget.objectName().toStdString(), widget.windowTitle().toStdString(), parent,
        [this, otherMessages](platform::ipc::HWND, std::uint32_t msg, std::uint32_t wParam,
                              std::int32_t lParam) -> std::int32_t {
            if (!widget_)
                return 0;
            if (msg != platform::ipc::WM_CLOSE && msg != platform::ipc::WM_ACTIVATE)
                return otherMessages ? otherMessages(msg, wParam, lParam) : 0;
            // Queued: the handler may run inside the widget's own event
            // processing, and the sender must not wait for a modal loop.
            QPointer<QWidget> widget = widget_;
            if (msg == platform::ipc::WM_CLOSE)
                QMetaObject::invokeMethod(widget, &QWidget::close, Qt::QueuedConnection);
            else
                QMetaObject::invokeMethod(
                    widget, [widget] { BringToFront(*widget); }, Qt::QueuedConnection);
            return 1;
        });
}

WidgetWindow::~WidgetWindow() {
    if (handle_ != 0)
        platform::ipc::DestroyWindow(handle_);
}

void WidgetWindow::BringToFront(QWidget& widget) {
    widget.show();
    widget.raise();
    widget.activateWindow();
}

} // namespace foundation::ui
