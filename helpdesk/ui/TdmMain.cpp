#include "helpdesk/ui/TdmMain.h"

#include "helpdesk/ui/Komunika.h"
#include "helpdesk/ui/TfrmOptions.h"
#include "helpdesk/ui/TfrmShowTextFile.h"
#include "helpdesk/ui/TfrmSimpleProgress.h"
#include "platform/notify/MessageBox.h"

#include <QFileDialog>
#include <filesystem>

namespace helpdesk {

TdmMain::TdmMain(const CommandLine& Line, std::string Password)
    : Settings(std::make_unique<TSettings>(AppInfo.RegistryKey)),
      dbMain(AppInfo, std::move(Password)), variant_(AppInfo) {
    foundation::ui::SetStdFormsVariant(&variant_);
    if (!Line.DatabaseFile)
        return;
    if (Line.Developer) {
        AppInfo.DeveloperFlag = true;
        Settings->EditMode = true;
    }
    OpenDatabase(*Line.DatabaseFile);
}

TdmMain::~TdmMain() {
    foundation::ui::SetStdFormsVariant(nullptr);
}

void TdmMain::OpenDatabaseOrThrow(const std::string& FileName) {
    if (dbMain.OpenDatabase(FileName) == OpenResult::NotFound)
        throw HelpFileNotFound(FileName);
}

void TdmMain::OpenDatabase(const std::string& FileName) {
    try {
        OpenDatabaseOrThrow(FileName);
    } catch (const HelpFileNotFound& e) {
        platform::MessageBox(e.what(), AppInfo.AppName, platform::MB_OK | platform::MB_ICONWARNING);
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
}

void TdmMain::ReportError(const std::string& Text) const {
    platform::MessageBox(Text, AppInfo.AppName, platform::MB_OK | platform::MB_ICONERROR);
}

bool TdmMain::RequireDatabase() const {
    if (dbMain.IsDatabaseOpen())
        return true;
    ReportError("No help database is open.");
    return false;
}

void TdmMain::ClearDatabase() {
    if (CzyOk("All current data will be permanently lost, continue?", 2))
        dbMain.ClearDatabase();
}

void TdmMain::ImportTopics() {
    QString file =
        QFileDialog::getOpenFileName(nullptr, QStringLiteral("Select database file to import"), {},
                                     QStringLiteral("Help database (*.sbd);;*"));
    ImportResult result;
    if (file.isEmpty()) {
        dbMain.CloseDatabase();
        dbMain.ReopenDatabase();
    } else {
        result = dbMain.ImportTopics(file.toStdString());
        if (result.OpenFailed)
            PokazBlad("Error during opening database with file: " + file.toStdString());
    }
    ShowText(result.Report, "Import report", true);
}

void TdmMain::RepairDatabase() {
    if (!CzyTak("Repairing will take a few minutes - continue?", 1))
        return;
    ShowSimpleProgress("Repairing database...", kProgressHourglass | kProgressDelayed);
    bool success =
        dbMain.RepairDatabase([](int percent) { UpdateSimpleProgress({}, percent / 100.0); });
    HideSimpleProgress();
    if (success)
        PokazInformacje("Repairing finished succesfully.", 0, {});
    else
        PokazInformacje(
            "Naprawa bazy danych okazała się niemożliwa. \r\nZainstaluj ponownie program.", 3, {});
}

void TdmMain::EditOptions() {
    platform::db::Table& options = dbMain.OpenOptions();
    foundation::ui::ShowDBDialog<TfrmOptions>(foundation::ui::daEdit, options);
}

bool TdmMain::SaveDatabaseAs(const std::string& Target) {
    const std::string source = AppInfo.DatabaseFile;
    dbMain.CloseDatabase();
    std::error_code error;
    std::filesystem::copy_file(source, Target, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) {
        dbMain.ReopenDatabase();
        return false;
    }
    OpenDatabase(Target);
    return true;
}

bool TdmMain::ApplyEditLayout() {
    Settings->EditMode = Settings->EditMode && AppInfo.DeveloperFlag;
    Settings->Save();
    return Settings->EditMode;
}

} // namespace helpdesk
