#pragma once

#include "foundation/core/DateTime.h"
#include "platform/db/Table.h"

#include <string>

// Logging a user in: the user's row of table user and the minutes used from
// table nettime, copied into the shared block where the filter reads them.
namespace agent {

// Writes the profile of UserId (moving UserTable to that row) into the
// shared block and notifies the plug-in windows. False, with nothing
// written, when the user is not found; a failure shows the box
// "Vigilor - Błąd (LoadUserProfile)" and gives false.
bool LoadUserProfile(int UserId, platform::db::Table& UserTable, platform::db::Table& TimeTable,
                     foundation::TDateTime Now);

// Minutes the user used on the day of Day (0 without a row). TimeTable must
// be ordered by idxUserIdDate. A graph that is not 72 digits long raises.
int DayMinutes(int UserId, platform::db::Table& TimeTable, foundation::TDateTime Day);

// Minutes the user used this week before the day of Today; the week starts
// on Monday, so this plus today's minutes is the week's use.
int WeekMinutes(int UserId, platform::db::Table& TimeTable, foundation::TDateTime Today);

// 5 × the used ('1') slots of a drawn graph.
int CountUsedMinutes(const std::string& Slots);

// Posts acRefreshState to every "TVigilorForm" window inside an "IEFrame"
// window (the browser plug-in re-reads the shared block).
void NotifyPluginWindows();

} // namespace agent
