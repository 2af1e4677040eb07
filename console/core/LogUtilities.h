#pragma once

#include "console/core/ChildInfo.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/ObjectList.h"
#include "platform/db/Database.h"

#include <array>
#include <cstdint>
#include <string>

// Each child's week of Internet use, read from tables nettime and sitelog for
// all children at once and kept in memory for the console's windows.
namespace console {

enum TLogWarning : std::uint8_t {
    lwNone = 0,   // no blocked request
    lwSeen = 1,   // blocked requests, all marked seen by the parent
    lwUnseen = 2, // blocked requests, some not marked seen
};

// The summary of one day, or of the whole week (Day 0, Graph empty).
struct TLogItem {
    std::int32_t Day = 0;
    std::int32_t Minutes = 0;
    std::int32_t Pages = 0;
    std::uint8_t Warning = lwNone;
    std::string Graph; // 72 hexadecimal digits as stored; "" without a nettime row

    bool operator==(const TLogItem&) const = default;
};

void ClearLogItem(TLogItem& Item);

// One child's week: item 0 the week, items 1 to 7 Monday to Sunday.
class TUserLog {
public:
    static constexpr int kWeekItem = 0;

    // Cleared items and the profile of a new child.
    TUserLog();
    void Assign(const TUserLog& Source);

    std::array<TLogItem, 8> Items;
    TChildInfoRec ChildInfo;
};

// One TUserLog per child (parents have none), in id_user order.
class TDBLogList : public foundation::TObjectList<TUserLog> {
public:
    // Rebuilds the list for the week, Monday to Sunday, that holds Date.
    // Engine failures and internal error zrt69 (a row outside the week) raise
    // and leave the summaries built so far.
    void LoadWeek(platform::db::Database& Database, foundation::TDateTime Date);

    bool HasLogs() const { return Count() > 0; }
    TUserLog* GetLogItem(std::size_t Index) const { return (*this)[Index]; }
    // nullptr / -1 when no child of the list has that id.
    TUserLog* FindUser(std::int32_t UserId) const;
    int IndexOfUser(std::int32_t UserId) const;

    std::int32_t WeekStart() const { return FWeekStart; }
    std::int32_t WeekEnd() const { return FWeekEnd; }
    std::int32_t Day() const { return FDay; }

private:
    void LoadUsers(platform::db::Database& Database);
    void SetDays();
    void LoadTimes(platform::db::Database& Database);
    void LoadSiteCounts(platform::db::Database& Database);
    void SumWeek();
    TLogItem* DayItem(std::int32_t UserId, std::int32_t Date) const;

    std::int32_t FWeekStart = 0;
    std::int32_t FWeekEnd = 0;
    std::int32_t FDay = 0;
};

} // namespace console
