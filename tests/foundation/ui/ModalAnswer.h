#pragma once

// Answers the next modal window of a test once its modal loop runs.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace ui_test {

// Calls Act on the next modal window (bounded wait of 5 s, then gives up).
inline void AnswerNextModal(std::function<void(QWidget&)> Act) {
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, Act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr && clock->elapsed() < 5000)
            return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (modal != nullptr)
            Act(*modal);
    });
    timer->start(5);
}

} // namespace ui_test
