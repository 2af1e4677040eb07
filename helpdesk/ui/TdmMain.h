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

    // Opens a help database; a missing file or one that is no help database
    // is reported in a box and changes nothing.
    void OpenDatabase(const std::string& FileName);
    void ClearDatabase();
    void ImportTopics();
    void RepairDatabase();
    void EditOptions();
    // The layout the main window opens in: the edit layout only for a
    // developer start that asked for it; the choice is stored at once.
    bool ApplyEditLayout();

private:
    THelpFormsVariant variant_;
};

} // namespace helpdesk
