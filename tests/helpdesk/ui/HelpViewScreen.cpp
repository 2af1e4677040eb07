// The picture of the help program's main window in the view layout, as a
// program's "Pomoc" shows it: scrollbinder_view_screen <folder> opens the
// shipped help and shows the topic of the console's main window.
#include "helpdesk/core/CommandLine.h"
#include "helpdesk/core/HelpPassword.h"
#include "helpdesk/ui/TdmMain.h"
#include "helpdesk/ui/TfrmMain.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/TestSandbox.h"

#include <QApplication>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: scrollbinder_view_screen <folder>\n";
        return 2;
    }
    testing_support::TestSandbox sandbox;
    const std::string help = sandbox.Root() + "/vigilor.sbd";
    std::filesystem::copy_file(VIGILOR_SHIPPED_HELP, help);
    platform::InstallDefaultSettings(testing_support::SourcePath("data/settings/Settings.ini"),
                                     testing_support::SourcePath("data/settings/Secrets.ini"));
    helpdesk::TdmMain dmMain(helpdesk::ParseCommandLine({help}), helpdesk::HelpDatabasePassword());
    dmMain.ApplyEditLayout();
    helpdesk::TfrmMain frmMain(dmMain);
    frmMain.resize(820, 560);
    frmMain.ShowTopicByCode("idh_mainwindow");
    QApplication::processEvents();
    const QString path = QString::fromLocal8Bit(argv[1]) + "/help-main-view.png";
    if (!frmMain.grab().save(path)) {
        std::cerr << "cannot write " << path.toStdString() << "\n";
        return 1;
    }
    std::cout << path.toStdString() << "\n";
    return 0;
}
