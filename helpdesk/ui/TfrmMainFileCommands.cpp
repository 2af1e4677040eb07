// The main window's file commands: the commands on the open help file, and
// the files put into the current topic.
#include "foundation/ui/T_frmStdDBDlg.h"
#include "helpdesk/core/TopicDocument.h"
#include "helpdesk/ui/Komunika.h"
#include "helpdesk/ui/TfraFindKeywords.h"
#include "helpdesk/ui/TfrmFileVersions.h"
#include "helpdesk/ui/TfrmKeywords.h"
#include "helpdesk/ui/TfrmMain.h"

#include <QFileDialog>

namespace helpdesk {

void TfrmMain::ConnectFileCommands() {
    ConnectDatabaseCommands();
    ConnectFileTools();
    ConnectInsertFileCommands();
}

// A command on the open file: without one it is refused, and its error goes
// to the message window.
std::function<void()> TfrmMain::OnOpenFile(std::function<void()> Work) {
    return [this, Work] {
        if (!dmMain_.RequireDatabase())
            return;
        Reported(Work);
    };
}

// A command that changes the file: the topic saved first, the window then
// shows the file as it is.
std::function<void()> TfrmMain::Reloaded(std::function<void()> Work) {
    return [this, Work] {
        Reported([this, Work] {
            actTopicSaveExecute();
            Work();
        });
        UpdateFromDatabase();
    };
}

void TfrmMain::ConnectDatabaseCommands() {
    auto on = [this](QAction* action, std::function<void()> handler) {
        connect(action, &QAction::triggered, this, std::move(handler));
    };
    on(ui.actNew, OnOpenFile(Reloaded([this] { dmMain_.ClearDatabase(); })));
    on(ui.actOpen, Reloaded([this] {
           const QString file = QFileDialog::getOpenFileName(
               this, QStringLiteral("Select SB file."), {},
               QStringLiteral("Scroll Binder files (*.sbd);;All files (*)"));
           if (!file.isEmpty())
               dmMain_.OpenDatabase(file.toStdString());
       }));
    on(ui.actSaveAs, OnOpenFile([this] { SaveAs(); }));
    on(ui.actImportData, OnOpenFile(Reloaded([this] { dmMain_.ImportTopics(); })));
    on(ui.actRepair, OnOpenFile(Reloaded([this] { dmMain_.RepairDatabase(); })));
    on(ui.actOptions, OnOpenFile(Reloaded([this] { dmMain_.EditOptions(); })));
}

void TfrmMain::ConnectFileTools() {
    auto on = [this](QAction* action, std::function<void()> handler) {
        connect(action, &QAction::triggered, this, std::move(handler));
    };
    on(ui.actVersions, OnOpenFile([this] {
           foundation::ui::ShowStdFormInstance(
               std::make_unique<TfrmFileVersions>(dmMain_.dbMain.dbMain()), nullptr);
       }));
    on(ui.actToolKeywords, OnOpenFile([this] {
           foundation::ui::ShowStdFormInstance(std::make_unique<TfrmKeywords>(dmMain_.dbMain),
                                               nullptr);
           fraFindKeywords->Refresh();
       }));
    on(ui.mnuAbout, [this] { ui.actAbout->trigger(); });
    on(ui.mnuExit, [this] { close(); });
    on(ui.actGoToTopic, [this] { ShowTopicByCode("idh_activitygraph"); });
}

void TfrmMain::ConnectInsertFileCommands() {
    auto openFile = [this](QAction* Action, const QString& Title, const QString& Filter, auto Use) {
        connect(Action, &QAction::triggered, this, [this, Title, Filter, Use] {
            QFileDialog dialog(this, Title, {}, Filter);
            dialog.setFileMode(QFileDialog::ExistingFile);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return;
            Use(dialog.selectedFiles().first(),
                static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter())));
        });
    };
    openFile(ui.actInsertFile, QStringLiteral("Inserting File"), TopicFileFilter(),
             [this](const QString& file, int filter) { InsertFileOfFormat(file, filter); });
    openFile(ui.actTopicImportData, QStringLiteral("Loading & Import"), TopicFileFilter(),
             [this](const QString& file, int filter) { ImportTopicFile(file, filter); });
    openFile(ui.actInsertPicture, QStringLiteral("Inserting Image"),
             QStringLiteral("Graphics(*.bmp *.wmf *.emf *.ico *.jpg);;All(*.*)"),
             [this](const QString& file, int) { InsertPictureFile(file); });
}

void TfrmMain::Reported(const std::function<void()>& Work) {
    try {
        Work();
    } catch (const std::exception& e) {
        dmMain_.ReportError(e.what());
    }
}

void TfrmMain::SaveAs() {
    actTopicSaveExecute();
    const QString target =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save file as..."), {}, {}, nullptr,
                                     QFileDialog::DontConfirmOverwrite);
    if (target.isEmpty())
        return;
    if (QFileInfo::exists(target) && !CzyTak("File exists! Overwrite?", 1))
        return;
    if (!dmMain_.SaveDatabaseAs(target.toStdString()))
        PokazBlad("New file cannot be created!");
    UpdateFromDatabase();
}

} // namespace helpdesk
