#pragma once

#include "console/core/ChildInfo.h"

#include <QColor>
#include <QRect>
#include <cstdint>
#include <string>

class QPainter;

// One day of a child's week as the child tabs show it: a cell with the
// calendar picture, the date, the warning sign, a row of red blocks for the
// time on line (against the daily limit) and a row of blue blocks for the
// requests.
namespace console {

// The day's row of the week grid.
struct TDayRow {
    int Warning = 0; // 0 none, 1 blocked requests not seen, 2 all seen
    std::int32_t Date = 0;
    int OnlineTime = 0;
    int SitesCount = 0;
    std::string ActiveStr; // the stored activity graph
};

// The log's day state (0 none, 1 seen, 2 unseen) as the grid's Warning.
int DayWarning(std::uint8_t LogWarning);

// Half-hour blocks of the time on line: at least 1 for any use.
int TimeBlocks(int OnlineTime);
// Blocks of the daily limit: none without time rules, 1 for 1 to 15 minutes.
int LimitBlocks(const TChildInfoRec& Child);
// Blocks of requests: 1 for 1 to 5, else one for every 10.
int SiteBlocks(int SitesCount);

struct TDayCellColors {
    QColor Cell;
    QColor Selected;
};

void DrawDayCell(QPainter& Canvas, const QRect& Cell, const TDayRow& Day,
                 const TChildInfoRec& Child, bool Selected, const TDayCellColors& Colors);

} // namespace console
