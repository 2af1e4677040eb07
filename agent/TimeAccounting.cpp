#include "agent/TimeAccounting.h"

#include "agent/ProfileLoader.h"
#include "foundation/core/ActivityGraph.h"

#include <cmath>
#include <exception>

namespace agent {
namespace {

using platform::db::EditState;
using platform::db::Table;

void CancelPending(Table& table) {
    if (table.State() == EditState::Edit || table.State() == EditState::Insert)
        table.Cancel();
}

// Fills and posts one row (one commit); a failure cancels the change so the
// table stays usable for the next request.
template <typename Fill> void PostRow(Table& table, Fill fill) {
    try {
        fill();
        table.Post();
    } catch (...) {
        CancelPending(table);
        throw;
    }
}

// Posts one row and flushes it to disk.
template <typename Fill> void Write(Table& table, Fill fill) {
    PostRow(table, fill);
    table.FlushBuffers();
}

bool ChildLoggedIn(const foundation::SharedBlock& block) {
    return block.FUserId != -1 && !block.FIsParent;
}

} // namespace

int DayNumber(foundation::TDateTime Moment) {
    return static_cast<int>(std::floor(Moment));
}

int SlotOfTime(foundation::TDateTime Moment) {
    double fraction = Moment - std::floor(Moment);
    int minuteOfDay = static_cast<int>(std::floor(fraction * 1440.0 + 1e-6));
    if (minuteOfDay > 1439)
        minuteOfDay = 1439;
    return (minuteOfDay / 60) * 12 + (minuteOfDay % 60) / 5 + 1;
}

int CountTimeSlot(const foundation::SharedBlock& Block, Table& NetTime, foundation::TDateTime Now) {
    if (!ChildLoggedIn(Block))
        return -1;
    int day = DayNumber(Now);
    std::string slots;
    int minutes = 0;
    Write(NetTime, [&] {
        if (NetTime.FindKey({Block.FUserId, day})) {
            foundation::Hex64ToBinary(NetTime.FieldByName("graph").AsString(), slots);
            NetTime.Edit();
        } else {
            NetTime.Append();
            NetTime.FieldByName("user_id").SetAsInteger(Block.FUserId);
            NetTime.FieldByName("date").SetAsInteger(day);
        }
        slots.resize(foundation::kGraphSlots, '0');
        slots[SlotOfTime(Now) - 1] = '1';
        minutes = CountUsedMinutes(slots);
        if (minutes == 0)
            minutes = 5;
        std::string graph;
        foundation::BinaryToHex64(slots, graph);
        NetTime.FieldByName("graph").SetAsString(graph);
        NetTime.FieldByName("minutes").SetAsInteger(minutes);
    });
    return minutes;
}

int AppendVisit(const foundation::SharedBlock& Block, Table& SiteLog, const std::string& Site,
                const std::string& Category, foundation::TDateTime Now) {
    PostRow(SiteLog, [&] {
        SiteLog.Append();
        SiteLog.FieldByName("user_id").SetAsInteger(Block.FUserId);
        SiteLog.FieldByName("date").SetAsInteger(DayNumber(Now));
        SiteLog.FieldByName("time").SetAsDateTime(Now);
        SiteLog.FieldByName("site").SetAsString(Site);
        SiteLog.FieldByName("category").SetAsString(Category);
        SiteLog.FieldByName("forbiden").SetAsBoolean(!Category.empty());
        SiteLog.FieldByName("checked").SetAsBoolean(false);
    });
    return SiteLog.FieldByName("id_sitelog").AsInteger();
}

void EnsureDayRow(const foundation::SharedBlock& Block, Table& NetTime, foundation::TDateTime Now) {
    int day = DayNumber(Now);
    if (NetTime.FindKey({Block.FUserId, day}))
        return;
    Write(NetTime, [&] {
        NetTime.Append();
        NetTime.FieldByName("user_id").SetAsInteger(Block.FUserId);
        NetTime.FieldByName("date").SetAsInteger(day);
        NetTime.FieldByName("graph").SetAsString(std::string(foundation::kGraphHexDigits, '0'));
        NetTime.FieldByName("minutes").SetAsInteger(1);
    });
}

void SetVisitCategory(Table& SiteLog, int RecordNumber, const std::string& Category) {
    if (RecordNumber <= 0 || !SiteLog.FindKey({RecordNumber}))
        return;
    PostRow(SiteLog, [&] {
        SiteLog.Edit();
        SiteLog.FieldByName("category").SetAsString(Category);
        SiteLog.FieldByName("forbiden").SetAsBoolean(!Category.empty());
    });
}

} // namespace agent
