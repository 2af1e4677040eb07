#include "console/core/ui/GraphOfActive.h"

#include "foundation/core/Round.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace console {

int ActiveRunSeconds = 0;

namespace {

constexpr int kSlotSeconds = 300;
constexpr int kYellowSeconds = 3600;
const QColor kInactive(110, 110, 110);

} // namespace

TGraphOfActiveClass::TGraphOfActiveClass(QPainter& Canvas, int BoxHeight, std::string Slots)
    : FCanvas(Canvas), FData(std::move(Slots)),
      FGraphHeight(BoxHeight - foundation::RoundHalfEven(1.2 * Canvas.fontMetrics().height())) {}

// Yellow for the first hour of a run, then 30 steps of green less per slot
// down to red.
QColor TGraphOfActiveClass::SlotColor(char Slot) {
    if (Slot != '1') {
        ActiveRunSeconds = 0;
        return kInactive;
    }
    ActiveRunSeconds += kSlotSeconds;
    if (ActiveRunSeconds <= kYellowSeconds)
        return QColor(240, 240, 80);
    const int green = std::max(80, 240 - ((ActiveRunSeconds - kYellowSeconds) / 20) * 2);
    return QColor(240, green, 80);
}

void TGraphOfActiveClass::PaintColumn(int Slot, const QColor& Color) {
    FCanvas.fillRect(QRect(2 * Slot - 1, 0, 2, FGraphHeight), Color);
}

// A tick under the end of the hour and the hour's number centred on it.
void TGraphOfActiveClass::PaintHourMark(int Slot) {
    const int x = 2 * Slot - 1;
    const int top = FGraphHeight + 3;
    FCanvas.fillRect(QRect(x, top, 1, 2), Qt::black);
    int hour = Slot / 12;
    if (hour > 24)
        hour -= 24;
    const QString text = QString::number(hour);
    const QFontMetrics metrics = FCanvas.fontMetrics();
    FCanvas.setBrush(Qt::NoBrush);
    FCanvas.drawText(QPoint(x - metrics.horizontalAdvance(text) / 2, top + metrics.ascent()), text);
}

void TGraphOfActiveClass::Paint() {
    for (int i = 1; i <= static_cast<int>(FData.size()); ++i) {
        PaintColumn(i, SlotColor(FData[static_cast<std::size_t>(i - 1)]));
        if (i % 12 == 0)
            PaintHourMark(i);
    }
}

void PaintGraphOfActive(QPainter& Canvas, int BoxHeight, const std::string& Slots) {
    TGraphOfActiveClass(Canvas, BoxHeight, Slots).Paint();
}

} // namespace console
