// A help client in a process of its own, as a second program of the desktop:
//   scrollbinder_test_client <help program> <help file> <code>
// shows the topic of the code through a help process of its own, writes
// "<help process id> <bus name>" on a line, and ends when its standard input
// closes. Its help window's close is written as "exit".
#include "foundation/ui/TScrollbinder.h"

#include <QApplication>
#include <QSocketNotifier>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::cerr << "usage: scrollbinder_test_client <help program> <help file> <code>\n";
        return 2;
    }
    foundation::ui::TScrollbinder client;
    client.ServerProgram = QString::fromLocal8Bit(argv[1]);
    client.HelpFile = QString::fromLocal8Bit(argv[2]);
    try {
        client.ShowTopicByStr(QString::fromLocal8Bit(argv[3]));
    } catch (const foundation::ui::ScrollbinderError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cout << client.ServerProcessId() << " " << client.ServerBusName().toStdString()
              << std::endl;
    QObject::connect(&client, &foundation::ui::TScrollbinder::Exited,
                     [] { std::cout << "exit" << std::endl; });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    return app.exec();
}
