#pragma once

// A component of a window by its object name; a missing one fails the test.

#include <QString>
#include <QWidget>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace ui_test {

template <class T> T* Child(QWidget& Window, const char* Name) {
    T* child = Window.findChild<T*>(QString::fromLatin1(Name));
    EXPECT_NE(child, nullptr) << Name;
    return child;
}

template <class T, class W> T* Child(W* Window, const char* Name) {
    return Child<T>(static_cast<QWidget&>(*Window), Name);
}

// The same, for a test that cannot go on without the component: throws
// when it is missing.
template <class T> T& ChildOrThrow(QWidget& Window, const char* Name) {
    T* child = Window.findChild<T*>(QString::fromLatin1(Name));
    if (child == nullptr)
        throw std::runtime_error(std::string("no ") + Name);
    return *child;
}

} // namespace ui_test
