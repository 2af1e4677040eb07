#pragma once

#include "platform/ipc/WindowMessages.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace foundation::ui {

// A Qt window registered as a window of the message layer for as long as the
// object lives (class name = the widget's object name, caption = its title),
// so other programs can find it, close it (WM_CLOSE closes it as its close
// button would) and bring it to the front (WM_ACTIVATE, SetForegroundWindow).
class WidgetWindow {
public:
    // The window's own handler of every other message (the sender gets its
    // result); without one they are answered 0.
    using MessageHandler =
        std::function<std::int32_t(std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam)>;

    explicit WidgetWindow(QWidget& widget, platform::ipc::HWND parent = 0,
                          MessageHandler otherMessages = {});
    ~WidgetWindow();
    WidgetWindow(const WidgetWindow&) = delete;
    WidgetWindow& operator=(const WidgetWindow&) = delete;

    platform::ipc::HWND Handle() const { return handle_; }

    // Shows, raises and activates the widget.
    static void BringToFront(QWidget& widget);

private:
    QPointer<QWidget> widget_;
    platform::ipc::HWND handle_;
};

} // namespace foundation::ui
