#pragma once

// For the programs that draw the windows' pictures into docs/screens.

#include <QApplication>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace ui_test {

// Sets up an offscreen run and returns the folder named on the command line,
// created and ending in '/'; empty, after printing the usage, without one.
inline QString ScreensFolder(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <folder>\n";
        return {};
    }
    std::filesystem::create_directories(argv[1]);
    return QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
}

// Shows the window, lets it lay itself out and writes its picture to File.
inline void SaveScreenShot(QWidget& Window, const QString& File) {
    Window.show();
    QApplication::processEvents();
    if (!Window.grab().save(File))
        throw std::runtime_error("cannot write " + File.toStdString());
    std::cout << File.toStdString() << '\n';
}

} // namespace ui_test
