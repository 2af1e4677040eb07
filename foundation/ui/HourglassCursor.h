#pragma once

#include <QApplication>

namespace foundation::ui {

// The hourglass while a step runs; the normal cursor comes back however the
// step ends. Without a QApplication (a report raised by a program with no
// windows) there is no cursor to change, so it does nothing.
class HourglassCursor {
public:
    HourglassCursor()
        : shown_(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        if (shown_)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~HourglassCursor() {
        if (shown_)
            QApplication::restoreOverrideCursor();
    }
    HourglassCursor(const HourglassCursor&) = delete;
    HourglassCursor& operator=(const HourglassCursor&) = delete;

private:
    bool shown_;
};

} // namespace foundation::ui
