#include "console/core/ui/LogDrawer.h"

#include "foundation/core/Round.h"
#include "foundation/core/TimeUtils.h"
#include "foundation/ui/GraphUtils.h"

#include <QFontMetrics>
#include <QPainter>

namespace console {

using foundation::RoundHalfEven;

namespace {

const QColor kGray(128, 128, 128);
const QColor kNavy(0, 0, 128);
const QColor kRed(255, 0, 0);

void SetSummaryFont(QPainter& Canvas, const QColor& Color) {
    QFont font = Canvas.font();
    font.setPointSize(16);
    font.setBold(true);
    Canvas.setFont(font);
    Canvas.setPen(Color);
}

} // namespace

QString PagesText(int Pages) {
    const char* word = " stron";
    if (Pages == 1)
        word = " strona";
    else if (Pages >= 2 && Pages <= 4)
        word = " strony";
    return QString::number(Pages) + QString::fromUtf8(word);
}

void TLogDrawer::Begin(const TUserLog& Summary, QPainter& Canvas, foundation::TDateTime Date) {
    FLog.Assign(Summary);
    FDayIndex = foundation::WeekDayNumber(Date);
    FCanvas = &Canvas;
    QFont font = Canvas.font();
    font.setFamily(QStringLiteral("Arial"));
    Canvas.setFont(font);
}

void TLogDrawer::DrawDaySummary(const TUserLog& Summary, QPainter& Canvas, const QRect& Area,
                                foundation::TDateTime Date) {
    Begin(Summary, Canvas, Date);
    const TLogItem& day = FLog.Items[static_cast<std::size_t>(FDayIndex)];
    const int limit = FLog.ChildInfo.timerestrictions ? FLog.ChildInfo.daytime : -1;
    DrawSummary(Area, day.Minutes, limit, day.Pages);
}

void TLogDrawer::DrawWeekSummary(const TUserLog& Summary, QPainter& Canvas, const QRect& Area,
                                 foundation::TDateTime Date) {
    Begin(Summary, Canvas, Date);
    const TLogItem& week = FLog.Items[TUserLog::kWeekItem];
    const int limit = FLog.ChildInfo.timerestrictions ? FLog.ChildInfo.weektime : -1;
    DrawSummary(Area, week.Minutes, limit, week.Pages);
}

void TLogDrawer::DrawSummary(const QRect& Area, int Minutes, int Limit, int Pages) {
    if (FImages.size() < 2)
        return;
    QPainter& canvas = *FCanvas;
    canvas.setBrush(Qt::NoBrush);
    if (Minutes == 0) {
        SetSummaryFont(canvas, kGray);
        const int h = canvas.fontMetrics().height();
        const int d = (Area.height() - 2 * h) / 2;
        foundation::ui::TextOutHCentred(canvas, Area.top() + d, Area, QStringLiteral("Brak"));
        foundation::ui::TextOutHCentred(canvas, Area.top() + d + h, Area,
                                        QString::fromUtf8("Aktywności"));
        return;
    }
    const QImage& timePicture = FImages[0];
    const QImage& pagesPicture = FImages[1];
    const int pagesTop = Area.top() + timePicture.height() + 6;
    foundation::ui::DrawTransparentBitmap(Area.left() + 3, Area.top() + 3, timePicture, canvas);
    foundation::ui::DrawTransparentBitmap(Area.left() + 3, pagesTop, pagesPicture, canvas);

    SetSummaryFont(canvas, Qt::black);
    const int timeLeft = Area.left() + 3 + timePicture.width() + 3;
    const QRect timeRow(timeLeft, Area.top() + 3, Area.left() + Area.width() - timeLeft,
                        timePicture.height());
    const QRect timeText = foundation::ui::TextOutVCentred(
        canvas, 0, timeRow, QString::fromStdString(foundation::SecondsToText(Minutes * 60, 2)));
    if (Limit > 0)
        DrawLimitBar(timeText, Minutes, Limit);

    const int pagesLeft = Area.left() + 3 + pagesPicture.width() + 6;
    const QRect pagesRow(pagesLeft, pagesTop, Area.left() + Area.width() - pagesLeft,
                         pagesPicture.height());
    foundation::ui::TextOutVCentred(canvas, 0, pagesRow, PagesText(Pages));
}

// Over the limit the bar shows 100 in red.
void TLogDrawer::DrawLimitBar(const QRect& TimeText, int Minutes, int Limit) {
    const int percent = RoundHalfEven(Minutes * 100.0 / Limit);
    if (percent <= 0)
        return;
    const int height = RoundHalfEven(TimeText.height() * 0.68);
    const int top = TimeText.top() + RoundHalfEven(height * 0.23);
    const int width =
        foundation::ui::MeasureText(QStringLiteral("100%"), QStringLiteral("Arial"), 6, {})
            .width() +
        2;
    const QRect bar(TimeText.left() + TimeText.width() + 3, top, width, height);
    if (percent <= 100)
        foundation::ui::DrawPercentBar(*FCanvas, bar, percent, kNavy);
    else
        foundation::ui::DrawPercentBar(*FCanvas, bar, 100, kRed);
}

} // namespace console
