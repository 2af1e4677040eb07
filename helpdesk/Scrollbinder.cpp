// The help program "scrollbinder": the viewer and editor of help databases
// and the automation server the console and the tray agent call for help.
#include "foundation/core/AgentChannel.h"
#include "helpdesk/core/AutomationRegistration.h"
#include "helpdesk/core/CommandLine.h"
#include "helpdesk/core/HelpPassword.h"
#include "helpdesk/ui/TScrollbinderApplication.h"
#include "helpdesk/ui/TScrollbinderIntf.h"
#include "helpdesk/ui/TScrollbinderView.h"
#include "helpdesk/ui/TdmMain.h"
#include "helpdesk/ui/TfrmMain.h"
#include "platform/notify/MessageBox.h"
#include "platform/sysroot/SessionUser.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace {

// Boxes are shown in the message window unless a test collects them in a
// file.
void InstallMessageBoxPresenter() {
    if (!std::getenv(platform::kMessageBoxLogVariable))
        helpdesk::ShowBoxesInMessageWindow();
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

// Serves the automation object under the bus name the client chose (or the
// shared name when the bus started the program). Started for a client the
// process lives until its window closes or the client goes. Started by hand
// it shows its window until the window is closed; it offers the automation
// object as well when the bus allows, and a client letting go ends nothing.
int Run(QApplication& app, helpdesk::TdmMain& dmMain, const helpdesk::CommandLine& line) {
    const bool ForClient = line.Automation || line.Embedding;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (ForClient && !bus.isConnected()) {
        std::cerr << "scrollbinder: no session bus: " << bus.lastError().message().toStdString()
                  << "\n";
        return 1;
    }
    QString busName =
        qEnvironmentVariable(foundation::ui::kScrollbinderBusNameVariable,
                             QString::fromLatin1(foundation::ui::kScrollbinderService));
    helpdesk::TfrmMain frmMain(dmMain);
    if (!ForClient)
        frmMain.show();
    if (line.TopicCode)
        frmMain.ShowTopicByCode(*line.TopicCode);
    else if (line.TopicID)
        frmMain.ShowTopicByID(*line.TopicID);
    helpdesk::TScrollbinderIntf automation(dmMain, frmMain, bus);
    helpdesk::TScrollbinderView view(frmMain);
    QString error;
    if (bus.isConnected()) {
        bus.registerObject(QStringLiteral("/View"), &view, QDBusConnection::ExportAllProperties);
        if (!automation.Register(busName, error) && ForClient) {
            std::cerr << "scrollbinder: cannot serve " << busName.toStdString() << ": "
                      << error.toStdString() << "\n";
            return 1;
        }
    }
    if (ForClient)
        QObject::connect(&automation, &helpdesk::TScrollbinderIntf::Released, &app,
                         &QCoreApplication::quit);
    int result = app.exec();
    // A round trip to the bus: the OnExit sent at the close is on its way.
    if (bus.isConnected())
        bus.interface()->isServiceRegistered(busName);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    helpdesk::TScrollbinderApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Scroll Binder"));
    std::vector<std::string> parameters(argv + 1, argv + argc);
    helpdesk::CommandLine line = helpdesk::ParseCommandLine(parameters);
    if (line.RegServer || line.UnregServer)
        return Register(line, QCoreApplication::applicationFilePath().toStdString());
    InstallMessageBoxPresenter();
    if (line.AskAgent)
        return foundation::SendAgentCommand(foundation::acShowHelp, 0) ? 0 : 1;
    // Root serves no help client in a user's session: the client would be
    // whoever runs that session's bus. Root's programs start the help as
    // the session's user instead.
    if ((line.Automation || line.Embedding) && ::geteuid() == 0 && platform::SessionUid() != 0) {
        std::cerr << "scrollbinder: no help is served as root in a user's session\n";
        return 1;
    }
    std::string password;
    try {
        password = line.KeyFromInput ? helpdesk::HelpDatabasePasswordFrom(STDIN_FILENO)
                                     : helpdesk::HelpDatabasePassword();
    } catch (const std::exception& e) {
        platform::MessageBox(e.what(), "Scroll Binder", platform::MB_OK | platform::MB_ICONERROR);
        return 1;
    }
    helpdesk::TdmMain dmMain(line, password);
    dmMain.ApplyEditLayout();
    return Run(app, dmMain, line);
}
