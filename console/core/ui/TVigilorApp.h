#pragma once

// The console's application object and the user logged in to the console.

#include "console/core/ConsoleLogin.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/QMApp.h"

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace console {

class TVigilorApp : public foundation::TQMApp {
public:
    explicit TVigilorApp(const std::string& AppCode);

    // The base's lines, then the date of the last database update in the
    // system's short date format, then the one-child mode ("False"/"True").
    void AddAppInfo(std::vector<std::string>& Strings) const override;

    foundation::TDateTime FLastDBUpdate = 0; // `date` of table version's last row
    bool FOneChildMode = false;              // table user holds fewer than 3 rows
    std::int32_t FSingleChildId = -1;        // the child in one-child mode
    bool FParentByAgent = false;             // a parent came logged in through the agent
    bool FAgentUserKnown = false;
    std::string FAgentUserName;
    std::int32_t FAgentUserId = -1;
};

// A date in the system's short date format.
QString ShortDate(foundation::TDateTime Value);
// The date of a database update: "brak" for none (a date before day 1,
// stored as 0 for a database never updated).
QString UpdateDate(foundation::TDateTime Value);

// The console's main window as other programs find it.
inline constexpr const char* kConsoleWindowClass = "TfrmMain";
inline constexpr const char* kConsoleWindowCaption = "Vigilor Dziecka w Internecie";

// A second console brings the running one's window to the front; false when
// that console shows no window (yet).
bool SwitchToRunningConsole();

// The user logged in to the console.
extern TUser CurrentUser;

} // namespace console
