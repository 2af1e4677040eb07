#pragma once

// A component of a window by its object name; a missing one fails the test.

#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

namespace ui_test {

template <class T> T* Child(QWidget& Window, const char* Name) {
    T* child = Window.findChild<T*>(QString::fromLatin1(Name));
    EXPECT_NE(child, nullptr) << Name;
    return child;
}

template <class T, class W> T* Child(W* Window, const char* Name) {
    return Child<T>(static_cast<QWidget&>(*Window), Name);
}

} // namespace ui_test
