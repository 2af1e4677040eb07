// The help program "scrollbinder": the viewer and editor of help databases
// and the automation server the console and the tray agent call for help.
#include "helpdesk/core/AutomationRegistration.h"
#include "helpdesk/core/CommandLine.h"
#include "helpdesk/core/HelpPassword.h"
#include "helpdesk/ui/TdmMain.h"
#include "platform/notify/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <iostream>

namespace {

// Boxes are shown on screen unless a test collects them in a file.
void InstallMessageBoxPresenter() {
    if (std::getenv(platform::kMessageBoxLogVariable))
        return;
    platform::SetMessageBoxPresenter([](const std::string& text, const std::string& caption,
                                        unsigned flags) {
        auto icon =
            (flags & platform::MB_ICONMASK) == platform::MB_ICONWARNING ? QMessageBox::Warning
            : (flags & platform::MB_ICONMASK) == platform::MB_ICONERROR ? QMessageBox::Critical
                                                                        : QMessageBox::Information;
        QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text));
        box.exec();
        return platform::IDOK;
    });
}

// REGSERVER and UNREGSERVER register the automation server and end.
int Register(const helpdesk::CommandLine& line, const std::string& program) {
    try {
        if (line.UnregServer)
            helpdesk::UnregisterAutomationServer();
        else
            helpdesk::RegisterAutomationServer(program);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "scrollbinder: " << e.what() << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Scroll Binder"));
    std::vector<std::string> parameters(argv + 1, argv + argc);
    helpdesk::CommandLine line = helpdesk::ParseCommandLine(parameters);
    if (line.RegServer || line.UnregServer)
        return Register(line, QCoreApplication::applicationFilePath().toStdString());
    InstallMessageBoxPresenter();
    std::string password;
    try {
        password = helpdesk::HelpDatabasePassword();
    } catch (const std::exception& e) {
        platform::MessageBox(e.what(), "Scroll Binder", platform::MB_OK | platform::MB_ICONERROR);
        return 1;
    }
    helpdesk::TdmMain dmMain(line, password);
    dmMain.ApplyEditLayout();
    // The main window (and with it the message loop and the automation
    // object the bus starts the program for) comes with the topic viewer;
    // until then the start-up ends here.
    return 0;
}
