// The yardstick of a help request: a Qt Widgets program that shows one
// window and takes the bus name the client hands it (as the help program
// does), then waits to be ended.
#include <QApplication>
#include <QDBusConnection>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(800, 560);
    window.show();
    if (!QDBusConnection::sessionBus().registerService(
            qEnvironmentVariable("SCROLLBINDER_BUS_NAME")))
        return 1;
    return app.exec();
}
