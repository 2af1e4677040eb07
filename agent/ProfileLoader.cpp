#include "agent/ProfileLoader.h"

#include "agent/TimeAccounting.h"
#include "foundation/core/ActivityGraph.h"
#include "foundation/core/AgentChannel.h"
#include "foundation/core/SharedBlock.h"
#include "platform/codepage/Codepage.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/notify/MessageBox.h"

#include <algorithm>
#include <exception>

namespace agent {
namespace {

using platform::db::Table;

// The profile as it goes into the block; written only when complete, so a
// failure never leaves half of one user's values beside another's.
struct Profile {
    int UserId = -1;
    std::string UserName;
    bool IsParent = false;
    int DayMinutes = 0;
    int WeekMinutes = 0;
    std::string ContentRestr;
    bool DocBlocking = false;
    bool ExeBlocking = false;
    bool TimeRestrictions = false;
    int DayTime = 0;
    int WeekTime = 0;
    int TimeBegin = 0;
    int TimeEnd = 0;
};

Profile ReadProfile(Table& users, Table& times, foundation::TDateTime now) {
    Profile p;
    p.UserId = users.FieldByName("id_user").AsInteger();
    p.UserName = platform::ToCp1250(users.FieldByName("name").AsString());
    p.IsParent = users.FieldByName("parent").AsBoolean();
    p.DayMinutes = DayMinutes(p.UserId, times, now);
    p.WeekMinutes = WeekMinutes(p.UserId, times, now);
    if (p.IsParent)
        return p;
    p.ContentRestr = platform::ToCp1250(users.FieldByName("contentrestr").AsString());
    p.DocBlocking = users.FieldByName("docblocking").AsBoolean();
    p.ExeBlocking = users.FieldByName("exeblocking").AsBoolean();
    p.TimeRestrictions = users.FieldByName("timerestrictions").AsBoolean();
    p.DayTime = users.FieldByName("daytime").AsInteger();
    p.WeekTime = users.FieldByName("weektime").AsInteger();
    p.TimeBegin = users.FieldByName("timebegin").AsInteger();
    p.TimeEnd = users.FieldByName("timeend").AsInteger();
    return p;
}

// A parent's limits are not written: the block keeps the previous ones.
void WriteProfile(const Profile& p, foundation::SharedBlock& block) {
    block.FUserId = p.UserId;
    block.FUserName.Set(p.UserName);
    block.FIsParent = p.IsParent;
    block.FDayMinutes = p.DayMinutes;
    block.FWeekMinutes = p.WeekMinutes;
    block.FContentRestr.Set(p.ContentRestr);
    block.FTimeRestrictions = p.TimeRestrictions;
    block.FDocBlocking = p.DocBlocking;
    block.FExeBlocking = p.ExeBlocking;
    if (p.IsParent)
        return;
    block.FDayTime = p.DayTime;
    block.FWeekTime = p.WeekTime;
    block.FTimeBegin = p.TimeBegin;
    block.FTimeEnd = p.TimeEnd;
}

// 1 = Monday .. 7 = Sunday; day 0 (30 December 1899) was a Saturday.
int MondayBasedWeekday(int day) {
    return ((day + 5) % 7 + 7) % 7 + 1;
}

} // namespace

bool LoadUserProfile(int UserId, Table& UserTable, Table& TimeTable, foundation::TDateTime Now) {
    try {
        if (!UserTable.FindKey({UserId}))
            return false;
        Profile profile = ReadProfile(UserTable, TimeTable, Now);
        WriteProfile(profile, *foundation::Shared());
        NotifyPluginWindows();
        return true;
    } catch (const std::exception& e) {
        platform::MessageBox(e.what(), "Vigilor - Błąd (LoadUserProfile)", platform::MB_OK);
        return false;
    }
}

int DayMinutes(int UserId, Table& TimeTable, foundation::TDateTime Day) {
    if (!TimeTable.FindKey({UserId, DayNumber(Day)}))
        return 0;
    std::string slots;
    foundation::Hex64ToBinary(TimeTable.FieldByName("graph").AsString(), slots);
    return CountUsedMinutes(slots);
}

int WeekMinutes(int UserId, Table& TimeTable, foundation::TDateTime Today) {
    int today = DayNumber(Today);
    int monday = today - (MondayBasedWeekday(today) - 1);
    int sum = 0;
    for (int day = monday; day < today; ++day)
        sum += DayMinutes(UserId, TimeTable, day);
    return sum;
}

int CountUsedMinutes(const std::string& Slots) {
    return 5 * static_cast<int>(std::count(Slots.begin(), Slots.end(), '1'));
}

void NotifyPluginWindows() {
    using namespace platform::ipc;
    EnumWindows([](HWND frame) {
        if (GetClassName(frame) != "IEFrame")
            return true;
        EnumChildWindows(frame, [](HWND child) {
            if (GetClassName(child) == "TVigilorForm")
                PostMessage(
                    child, foundation::WM_FONTCHANGE,
                    foundation::MAKELONG(foundation::AgentRequest, foundation::acRefreshState), 0);
            return true;
        });
        return true;
    });
}

} // namespace agent
