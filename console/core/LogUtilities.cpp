#include "console/core/LogUtilities.h"

#include "console/core/LogRecords.h"
#include "foundation/core/InternalError.h"
#include "foundation/core/TimeUtils.h"
#include "platform/db/Table.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace console {

using platform::db::Access;
using platform::db::Table;

namespace {

// Opening reads the whole order of the table: on the date index that is the
// index alone, not every page of a long log.
void OpenOnDateIndex(Table& Log) {
    Log.SetIndex("idx_date");
    Log.Open(Access::ReadOnly);
}

} // namespace

void ClearLogItem(TLogItem& Item) {
    Item = TLogItem{};
}

TUserLog::TUserLog() {
    for (TLogItem& item : Items)
        ClearLogItem(item);
    DefaultChildInfo(ChildInfo);
}

void TUserLog::Assign(const TUserLog& Source) {
    Items = Source.Items;
    ChildInfo = Source.ChildInfo;
}

TUserLog* TDBLogList::FindUser(std::int32_t UserId) const {
    const int index = IndexOfUser(UserId);
    return index < 0 ? nullptr : GetLogItem(static_cast<std::size_t>(index));
}

int TDBLogList::IndexOfUser(std::int32_t UserId) const {
    for (std::size_t i = 0; i < Count(); ++i) {
        if ((*this)[i]->ChildInfo.id_user == UserId)
            return static_cast<int>(i);
    }
    return -1;
}

void TDBLogList::LoadWeek(platform::db::Database& Database, foundation::TDateTime Date) {
    foundation::TDayInfo info;
    foundation::GetDayInfo(info, Date);
    FDay = static_cast<std::int32_t>(std::trunc(Date));
    FWeekStart = static_cast<std::int32_t>(std::trunc(info.Monday));
    FWeekEnd = static_cast<std::int32_t>(std::trunc(info.Sunday));
    Clear();
    LoadUsers(Database);
    SetDays();
    LoadTimes(Database);
    LoadSiteCounts(Database);
    SumWeek();
}

void TDBLogList::LoadUsers(platform::db::Database& Database) {
    Table user(Database, "user", Access::ReadOnly);
    user.ForEach([&] {
        if (user.FieldByName("parent").AsBoolean())
            return;
        auto log = std::make_unique<TUserLog>();
        ReadChildInfo(user, log->ChildInfo);
        Add(std::move(log));
    });
}

void TDBLogList::SetDays() {
    for (std::size_t i = 0; i < Count(); ++i) {
        for (int j = 1; j <= 7; ++j)
            (*this)[i]->Items[static_cast<std::size_t>(j)].Day = FWeekStart + j - 1;
    }
}

TLogItem* TDBLogList::DayItem(std::int32_t UserId, std::int32_t Date) const {
    TUserLog* log = FindUser(UserId);
    if (!log)
        return nullptr;
    return &log->Items[static_cast<std::size_t>(foundation::WeekDayNumber(Date))];
}

// When a child has two rows for one day, the later one in index order wins.
void TDBLogList::LoadTimes(platform::db::Database& Database) {
    Table nettime(Database, "nettime");
    OpenOnDateIndex(nettime);
    nettime.SetRange({FWeekStart}, {FWeekEnd});
    TDBTimeLog row;
    nettime.ForEach([&] {
        row.ReadFrom(nettime);
        if (TLogItem* item = DayItem(row.user_id, row.date)) {
            item->Minutes = row.minutes;
            item->Graph = row.graph;
        }
    });
}

// A day's Warning is that of its last blocked row in index order.
void TDBLogList::LoadSiteCounts(platform::db::Database& Database) {
    Table sitelog(Database, "sitelog");
    OpenOnDateIndex(sitelog);
    sitelog.SetRange({FWeekStart}, {FWeekEnd});
    TDBSiteLog row;
    sitelog.ForEach([&] {
        row.ReadFrom(sitelog);
        if (row.date < FWeekStart || row.date > FWeekEnd)
            foundation::RaiseInternalError("zrt69", "Internal Order Error");
        TLogItem* item = DayItem(row.user_id, row.date);
        if (!item)
            return;
        ++item->Pages;
        if (row.forbiden)
            item->Warning = row.checked ? lwSeen : lwUnseen;
    });
}

void TDBLogList::SumWeek() {
    for (std::size_t i = 0; i < Count(); ++i) {
        auto& items = (*this)[i]->Items;
        TLogItem& week = items[TUserLog::kWeekItem];
        for (std::size_t j = 1; j <= 7; ++j) {
            week.Minutes += items[j].Minutes;
            week.Pages += items[j].Pages;
            week.Warning = std::max(week.Warning, items[j].Warning);
        }
    }
}

} // namespace console
