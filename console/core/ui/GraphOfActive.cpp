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

// The row of hour marks and numbers is the same for every graph of a width,
// font and colour: it is drawn once into a transparent strip and reused, the
// numbers being most of a graph's painting.
struct HourRow {
    int slotCount = -1;
    QFont font;
    QColor pen;
    qreal ratio = 0;
    QImage strip;
};

QImage DrawHourRow(int SlotCount, const QFont& Font, const QColor& Pen, qreal Ratio) {
    const QFontMetrics metrics(Font);
    const QSize size(2 * SlotCount + metrics.horizontalAdvance(QStringLiteral("24")),
                     metrics.height());
    QImage strip(size * Ratio, QImage::Format_ARGB32_Premultiplied);
    strip.setDevicePixelRatio(Ratio);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setFont(Font);
    painter.setPen(Pen);
    for (int slot = 12; slot <= SlotCount; slot += 12) {
        const int x = 2 * slot - 1;
        painter.fillRect(QRect(x, 0, 1, 2), Qt::black);
        int hour = slot / 12;
        if (hour > 24)
            hour -= 24;
        const QString text = QString::number(hour);
        painter.drawText(QPoint(x - painter.fontMetrics().horizontalAdvance(text) / 2,
                                painter.fontMetrics().ascent()),
                         text);
    }
    return strip;
}

const QImage& HourStrip(int SlotCount, QPainter& Canvas) {
    static HourRow row;
    const qreal ratio = Canvas.device() ? Canvas.device()->devicePixelRatioF() : 1.0;
    if (row.slotCount != SlotCount || row.font != Canvas.font() ||
        row.pen != Canvas.pen().color() || row.ratio != ratio)
        row = {SlotCount, Canvas.font(), Canvas.pen().color(), ratio,
               DrawHourRow(SlotCount, Canvas.font(), Canvas.pen().color(), ratio)};
    return row.strip;
}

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

// Columns from slot First on, Count of them, one rectangle.
void TGraphOfActiveClass::PaintColumns(int First, int Count, const QColor& Color) {
    FCanvas.fillRect(QRect(2 * First - 1, 0, 2 * Count, FGraphHeight), Color);
}

// A tick under the end of each hour and the hour's number centred on it.
void TGraphOfActiveClass::PaintHourMarks() {
    FCanvas.drawImage(QPoint(0, FGraphHeight + 3),
                      HourStrip(static_cast<int>(FData.size()), FCanvas));
}

// Neighbouring columns of one colour are filled as one rectangle.
void TGraphOfActiveClass::Paint() {
    const int slotCount = static_cast<int>(FData.size());
    int first = 1;
    QColor colour;
    for (int i = 1; i <= slotCount; ++i) {
        const QColor next = SlotColor(FData[static_cast<std::size_t>(i - 1)]);
        if (i > first && next != colour) {
            PaintColumns(first, i - first, colour);
            first = i;
        }
        colour = next;
    }
    if (slotCount > 0)
        PaintColumns(first, slotCount + 1 - first, colour);
    PaintHourMarks();
}

void PaintGraphOfActive(QPainter& Canvas, int BoxHeight, const std::string& Slots) {
    TGraphOfActiveClass(Canvas, BoxHeight, Slots).Paint();
}

} // namespace console
