#pragma once

// The small graphics of the console's owner-drawn lists and panels: transparent
// bitmaps, texts placed in rectangles, a grid of cells showing a count, a
// vertical percent bar, and colour and rectangle arithmetic.
//
// Each drawing routine returns the rectangle it covered so the caller can
// place the next one. A QRect's x + width and y + height are the exclusive
// right and bottom edges; halves are integer divisions truncating toward zero.
// The painter stands for the canvas: its font and pen colour are the text
// font, its brush is the canvas brush. A solid brush paints behind texts and
// behind a bitmap's transparent colour; Qt::NoBrush leaves the canvas showing.

#include <QColor>
#include <QFlags>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

class QPainter;

namespace foundation::ui {

struct CellBarParams {
    int32_t Total = 0;
    int32_t Filled = 0;
    QColor FillColor;
    QColor FrameColor;
    int32_t CellHeight = 0;
    int32_t CellWidth = 0;
};

enum FontStyle { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
Q_DECLARE_FLAGS(FontStyles, FontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(FontStyles)

// Bitmap at (X, Y); pixels of its top-left pixel's colour take the brush.
QRect DrawTransparentBitmap(int X, int Y, const QImage& Bitmap, QPainter& Canvas);
// Offset from the left edge, centred vertically.
QRect DrawBitmapInRect(const QRect& Rect, int Offset, const QImage& Bitmap, QPainter& Canvas);
// Image Index of the list (an index outside it draws an empty image).
QRect DrawImageInRect(const QRect& Rect, int Offset, const QList<QImage>& ImageList,
                      QPainter& Canvas, int Index);

// Text with its top-left corner at (X, Y).
QRect TextOutRect(QPainter& Canvas, int X, int Y, const QString& Text);
QRect TextOutCentred(QPainter& Canvas, const QRect& Rect, const QString& Text);
QRect TextOutVCentred(QPainter& Canvas, int Offset, const QRect& Rect, const QString& Text);
QRect TextOutHCentred(QPainter& Canvas, int Y, const QRect& Rect, const QString& Text);

// Rows of framed cells sharing their one-pixel borders, the first Filled of
// them filled; returns Rect cut at the last row's step. Raises internal error
// ZRT65 for a cell width below 2 (no cell would fit a row).
QRect DrawCellBar(QPainter& Canvas, const QRect& Rect, const CellBarParams& Params);

// Amount added to each of red, green and blue, each kept in 0..255.
QColor AdjustColor(const QColor& Color, int Amount);

// Framed bar filled from the bottom, with "<Percent>%" over it. Raises
// internal error ZRT64 for a percent outside 0..100.
void DrawPercentBar(QPainter& Canvas, const QRect& Rect, int Percent, const QColor& Color);

// Same top-left corner; width and height scaled, rounded half to even.
QRect ScaleRect(const QRect& Rect, double Factor);

// Width and height of Text in that font, as a bitmap measures it.
QSize MeasureText(const QString& Text, const QString& FontName, int Size, FontStyles Style);

} // namespace foundation::ui
