#include "foundation/ui/GraphUtils.h"

#include "foundation/core/InternalError.h"
#include "foundation/core/Round.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace foundation::ui {

namespace {

using foundation::RoundHalfEven;

// A one-pixel frame inside Rect, drawn as four strips so no pen geometry
// moves a pixel.
void FrameRect(QPainter& Canvas, const QRect& Rect, const QColor& Color) {
    if (Rect.isEmpty())
        return;
    Canvas.fillRect(QRect(Rect.left(), Rect.top(), Rect.width(), 1), Color);
    Canvas.fillRect(QRect(Rect.left(), Rect.bottom(), Rect.width(), 1), Color);
    Canvas.fillRect(QRect(Rect.left(), Rect.top(), 1, Rect.height()), Color);
    Canvas.fillRect(QRect(Rect.right(), Rect.top(), 1, Rect.height()), Color);
}

// The canvas colour at a point; a painter on something other than an image
// cannot be read, and its background colour stands in.
QColor CanvasPixel(QPainter& Canvas, QPoint Point) {
    QPaintDevice* device = Canvas.device();
    if (device != nullptr && device->devType() == QInternal::Image) {
        const auto& image = *static_cast<QImage*>(device);
        const QPoint onImage = Canvas.deviceTransform().map(Point);
        if (image.rect().contains(onImage))
            return image.pixelColor(onImage);
    }
    return Canvas.background().color();
}

// A solid brush paints the area first, as the canvas brush does behind a
// text or a bitmap's transparent colour.
void PaintBrushBehind(QPainter& Canvas, const QRect& Area) {
    if (Canvas.brush().style() != Qt::NoBrush)
        Canvas.fillRect(Area, Canvas.brush());
}

int CentredStart(int Start, int Room, int Used) {
    return Start + (Room - Used) / 2;
}

} // namespace

QRect DrawTransparentBitmap(int X, int Y, const QImage& Bitmap, QPainter& Canvas) {
    const QRect covered(X, Y, Bitmap.width(), Bitmap.height());
    if (Bitmap.isNull())
        return covered;
    QImage keyed = Bitmap.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = keyed.pixel(0, 0);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        std::replace(line, line + keyed.width(), key, QRgb{0});
    }
    PaintBrushBehind(Canvas, covered);
    Canvas.drawImage(X, Y, keyed);
    return covered;
}

QRect DrawBitmapInRect(const QRect& Rect, int Offset, const QImage& Bitmap, QPainter& Canvas) {
    return DrawTransparentBitmap(Rect.left() + Offset,
                                 CentredStart(Rect.top(), Rect.height(), Bitmap.height()), Bitmap,
                                 Canvas);
}

QRect DrawImageInRect(const QRect& Rect, int Offset, const QList<QImage>& ImageList,
                      QPainter& Canvas, int Index) {
    return DrawBitmapInRect(Rect, Offset, ImageList.value(Index), Canvas);
}

QRect TextOutRect(QPainter& Canvas, int X, int Y, const QString& Text) {
    const QFontMetrics metrics = Canvas.fontMetrics();
    const QRect covered(X, Y, metrics.horizontalAdvance(Text), metrics.height());
    PaintBrushBehind(Canvas, covered);
    Canvas.drawText(QPoint(X, Y + metrics.ascent()), Text);
    return covered;
}

QRect TextOutCentred(QPainter& Canvas, const QRect& Rect, const QString& Text) {
    const QFontMetrics metrics = Canvas.fontMetrics();
    return TextOutRect(Canvas,
                       CentredStart(Rect.left(), Rect.width(), metrics.horizontalAdvance(Text)),
                       CentredStart(Rect.top(), Rect.height(), metrics.height()), Text);
}

QRect TextOutVCentred(QPainter& Canvas, int Offset, const QRect& Rect, const QString& Text) {
    const QFontMetrics metrics = Canvas.fontMetrics();
    return TextOutRect(Canvas, Rect.left() + Offset,
                       CentredStart(Rect.top(), Rect.height(), metrics.height()), Text);
}

QRect TextOutHCentred(QPainter& Canvas, int Y, const QRect& Rect, const QString& Text) {
    const QFontMetrics metrics = Canvas.fontMetrics();
    return TextOutRect(
        Canvas, CentredStart(Rect.left(), Rect.width(), metrics.horizontalAdvance(Text)), Y, Text);
}

QRect DrawCellBar(QPainter& Canvas, const QRect& Rect, const CellBarParams& Params) {
    if (Params.CellWidth < 2)
        RaiseInternalError("ZRT65", "Wrong cell width!");
    const QColor background = CanvasPixel(Canvas, Rect.topLeft());
    const int step = Params.CellWidth - 1;
    // A rectangle narrower than one step still shows its cells, one a row.
    const int perRow = std::max(1, Rect.width() / step);
    const int filled = std::max(0, Params.Filled);
    const int cells = filled + std::max(0, Params.Total - filled);

    int y = Rect.top();
    for (int first = 0; first < cells; first += perRow) {
        int x = Rect.left();
        for (int cell = first; cell < std::min(cells, first + perRow); ++cell) {
            const QRect box(x, y, Params.CellWidth, Params.CellHeight);
            if (cell < filled)
                Canvas.fillRect(box, Params.FillColor);
            FrameRect(Canvas, box, Params.FrameColor);
            x += step;
        }
        y += Params.CellHeight - 1;
    }
    if (cells > 0)
        Canvas.setBrush(background);
    return QRect(Rect.left(), Rect.top(), Rect.width(), y - Rect.top());
}

QColor AdjustColor(const QColor& Color, int Amount) {
    const QColor rgb = Color.toRgb();
    const auto shifted = [Amount](int Part) { return std::clamp(Part + Amount, 0, 255); };
    return QColor(shifted(rgb.red()), shifted(rgb.green()), shifted(rgb.blue()));
}

void DrawPercentBar(QPainter& Canvas, const QRect& Rect, int Percent, const QColor& Color) {
    if (Percent < 0 || Percent > 100)
        RaiseInternalError("ZRT64", "Wrong percent number!");
    Canvas.save();
    FrameRect(Canvas, Rect, Color);
    const QRect inner = Rect.adjusted(1, 1, -1, -1);
    const int filledHeight = RoundHalfEven(Percent * inner.height() / 100.0);
    const int innerBottom = inner.top() + inner.height();
    Canvas.fillRect(QRect(inner.left(), innerBottom - filledHeight, inner.width(), filledHeight),
                    AdjustColor(Color, 100));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(6);
    Canvas.setFont(font);
    Canvas.setPen(Color);
    Canvas.setBrush(Qt::NoBrush);
    TextOutCentred(Canvas, Rect, QString::number(Percent) + QLatin1Char('%'));
    Canvas.restore();
}

QRect ScaleRect(const QRect& Rect, double Factor) {
    return QRect(Rect.left(), Rect.top(), RoundHalfEven(Rect.width() * Factor),
                 RoundHalfEven(Rect.height() * Factor));
}

QSize MeasureText(const QString& Text, const QString& FontName, int Size, FontStyles Style) {
    QFont font(FontName);
    font.setPointSize(Size);
    font.setBold(Style.testFlag(fsBold));
    font.setItalic(Style.testFlag(fsItalic));
    font.setUnderline(Style.testFlag(fsUnderline));
    font.setStrikeOut(Style.testFlag(fsStrikeOut));
    QImage bitmap(1, 1, QImage::Format_RGB32);
    const QFontMetrics metrics(font, &bitmap);
    return QSize(metrics.horizontalAdvance(Text), metrics.height());
}

} // namespace foundation::ui
