#pragma once

#include "console/core/LogUtilities.h"
#include "foundation/core/DateTime.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class QPainter;

// Draws a child's summary of one day or of the week: the time on line, its
// share of the limit and the number of requests, with a picture beside each.
namespace console {

class TLogDrawer {
public:
    TLogDrawer() = default;
    TLogDrawer(const TLogDrawer&) = delete;
    TLogDrawer& operator=(const TLogDrawer&) = delete;

    // Picture 0 stands beside the time, picture 1 beside the page count;
    // without them nothing is drawn.
    void SetImages(QList<QImage> Images) { FImages = std::move(Images); }

    // Area: the paint box being painted. The limit is the child's daily
    // (weekly) limit when its time rules are on.
    void DrawDaySummary(const TUserLog& Summary, QPainter& Canvas, const QRect& Area,
                        foundation::TDateTime Date);
    void DrawWeekSummary(const TUserLog& Summary, QPainter& Canvas, const QRect& Area,
                         foundation::TDateTime Date);

private:
    void Begin(const TUserLog& Summary, QPainter& Canvas, foundation::TDateTime Date);
    void DrawSummary(const QRect& Area, int Minutes, int Limit, int Pages);
    void DrawLimitBar(const QRect& TimeText, int Minutes, int Limit);

    TUserLog FLog;
    QPainter* FCanvas = nullptr;
    int FDayIndex = 0;
    QList<QImage> FImages;
};

// "1 strona", "3 strony", "5 stron" (and "22 stron": only 2 to 4 take
// "strony").
QString PagesText(int Pages);

} // namespace console
