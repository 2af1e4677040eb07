#pragma once

#include "helpdesk/core/CommandLine.h"
#include "helpdesk/core/HelpDatabase.h"
#include "helpdesk/core/TAppInfo.h"
#include "helpdesk/core/TSettings.h"
#include "helpdesk/ui/THelpFormsVariant.h"

#include <memory>
#include <string>

namespace helpdesk {

// The help program's data module: the program's information and settings,
// the help database, and the whole-file commands with their questions,
// progress and reports.
class TdmMain {
public:
    // Start-up: the information, the settings, then the database the
    // command line names.
    TdmMain(const CommandLine& Line, std::string Password);
    ~TdmMain();

    TAppInfo AppInfo;
    std::unique_ptr<TSettings> Settings;
    HelpDatabase dbMain;

    // Opens a help database; a missing file (HelpFileNotFound) or one that
    // is no help database (HelpDatabaseError) throws and changes nothing.
    void OpenDatabaseOrThrow(const std::string& FileName);
    // The same with the error in the message window.
    void OpenDatabase(const std::string& FileName);
    // Shows an error in the program's message window; the program goes on.
    void ReportError(const std::string& Text) const;
    // Reports "No help database is open." and returns false without one.
    bool RequireDatabase() const;
    void ClearDatabase();
    void ImportTopics();
    void RepairDatabase();
    void EditOptions();
    // A copy of the open file becomes the open database; false, with the old
    // file open again, when the copy could not be made.
    bool SaveDatabaseAs(const std::string& Target);
    // The layout the main window opens in: the edit layout only for a
    // developer start that asked for it; the choice is stored at once.
    bool ApplyEditLayout();

private:
    THelpFormsVariant variant_;
};

} // namespace helpdesk
