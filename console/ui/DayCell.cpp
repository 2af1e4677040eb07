#include "console/ui/DayCell.h"

#include "console/core/LogUtilities.h"
#include "console/core/ui/ConsolePictures.h"
#include "foundation/core/Round.h"
#include "foundation/core/TimeUtils.h"
#include "foundation/ui/GraphUtils.h"

#include <QPainter>
#include <algorithm>

namespace console {

using foundation::RoundHalfEven;

namespace {

const QColor kMaroon(128, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kGray(128, 128, 128);
constexpr int kBlockHeight = 6;
constexpr int kBlockWidth = 4;

QFont Font(const QPainter& Canvas, int PointSize, bool Bold) {
    QFont font = Canvas.font();
    font.setFamily(QStringLiteral("Arial"));
    font.setPointSize(PointSize);
    font.setBold(Bold);
    return font;
}

} // namespace

int DayWarning(std::uint8_t LogWarning) {
    switch (LogWarning) {
    case lwUnseen:
        return 1;
    case lwSeen:
        return 2;
    default:
        return 0;
    }
}

int TimeBlocks(int OnlineTime) {
    const int blocks = RoundHalfEven(OnlineTime / 30.0);
    return OnlineTime > 0 ? std::max(1, blocks) : blocks;
}

int LimitBlocks(const TChildInfoRec& Child) {
    if (!Child.timerestrictions)
        return 0;
    if (Child.daytime >= 1 && Child.daytime <= 15)
        return 1;
    return RoundHalfEven(Child.daytime / 30.0);
}

int SiteBlocks(int SitesCount) {
    if (SitesCount >= 1 && SitesCount <= 5)
        return 1;
    return RoundHalfEven(SitesCount / 10.0);
}

void DrawDayCell(QPainter& Canvas, const QRect& Cell, const TDayRow& Day,
                 const TChildInfoRec& Child, bool Selected, const TDayCellColors& Colors) {
    Canvas.save();
    Canvas.fillRect(Cell, Selected ? Colors.Selected : Colors.Cell);
    foundation::TDayInfo info;
    foundation::GetDayInfo(info, Day.Date);
    const int pictureIndex = Day.OnlineTime == 0 ? 0 : (info.Weekend ? 2 : 1);
    Canvas.setBrush(Qt::NoBrush);
    const QRect picture =
        foundation::ui::DrawImageInRect(Cell, 3, ilCalendar(), Canvas, pictureIndex);

    Canvas.setFont(Font(Canvas, 11, true));
    Canvas.setPen(Day.OnlineTime == 0 ? kGray : (info.Weekend ? kMaroon : Qt::black));
    foundation::ui::TextOutCentred(Canvas, picture.adjusted(0, 4, 0, 0), QString::number(info.Day));

    Canvas.setFont(Font(Canvas, 8, false));
    Canvas.setPen(Qt::black);
    foundation::TOpisMiesiaca month;
    foundation::GetMonthInfo(month, Day.Date);
    const int textLeft = picture.left() + picture.width() + 5;
    const QRect text = foundation::ui::TextOutRect(
        Canvas, textLeft, Cell.top() + 2, QString::fromStdString(month.Name + ", " + info.DayName));

    // imgSmallWarning and imgChecked: pictures 0 and 2 of the warning list.
    const int warningWidth = ilWarning().value(0).width();
    if (Day.Warning == 1 || Day.Warning == 2)
        foundation::ui::DrawTransparentBitmap(Cell.left() + Cell.width() - warningWidth - 4,
                                              text.top() + text.height() + 2,
                                              ilWarning().value(Day.Warning == 1 ? 0 : 2), Canvas);

    const int blocksTop = text.top() + text.height() + 2;
    QRect blocks(textLeft, blocksTop, Cell.left() + Cell.width() - warningWidth - 4 - 2 - textLeft,
                 Cell.top() + Cell.height() - 2 - blocksTop);
    const int filled = TimeBlocks(Day.OnlineTime);
    const int total = std::max(filled, LimitBlocks(Child));
    const QRect timeRow = foundation::ui::DrawCellBar(
        Canvas, blocks, {total, filled, QColor(255, 0, 0), kMaroon, kBlockHeight, kBlockWidth});
    blocks.setTop(blocks.top() + timeRow.height() + 3);
    const int sites = SiteBlocks(Day.SitesCount);
    foundation::ui::DrawCellBar(
        Canvas, blocks, {sites, sites, QColor(0, 0, 255), kNavy, kBlockHeight, kBlockWidth});
    Canvas.restore();
}

} // namespace console
