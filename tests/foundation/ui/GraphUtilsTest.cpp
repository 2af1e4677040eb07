// The drawing helpers, checked on the pixels they leave in an image.
#include "foundation/ui/GraphUtils.h"

#include "foundation/core/Exception.h"

#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace foundation::ui {
namespace {

// Tests compare pixels against these exact colours, so they must stay distinct for canvas, fill
// and frame to be told apart.
const QColor kCanvas(255, 255, 255);
const QColor kFill(200, 0, 0);
const QColor kFrame(0, 0, 128);

QImage Canvas(int Width, int Height, const QColor& Color = kCanvas) {
    // An opaque format, so a pixel read back compares equal to the QColor written.
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Color);
    return image;
}

// ---- DrawCellBar ----------------------------------------------------------

struct CellBarCase {
    const char* name;
    int rectWidth;
    int total;
    int filled;
    // How many cells each row must hold, top row first.
    std::vector<int> rowLengths;
};

// Lets gtest name a failing case by its name field instead of dumping the struct.
void PrintTo(const CellBarCase& c, std::ostream* os) {
    *os << c.name;
}

// With 8-pixel cells sharing borders, each cell steps 7 pixels. A row still holds one cell when
// the rect is narrower than one cell (5 div 7 is 0, yet the two cells go into two rows), filled
// above total draws as many cells as filled, and 7 cells at 5 a row split into 5 and 2.
const CellBarCase kCellBarCases[] = {
    {"OneRowOfTen", 71, 10, 3, {10}},     // 71 div 7 = 10 a row
    {"TwoRowsOfFive", 40, 10, 3, {5, 5}}, // 40 div 7 = 5 a row
    {"ShortLastRow", 40, 7, 6, {5, 2}},
    {"AllFilled", 40, 4, 4, {4}},
    {"MoreFilledThanTotal", 40, 2, 3, {3}},
    {"NarrowerThanOneCell", 5, 2, 1, {1, 1}},
    {"NoCells", 40, 0, 0, {}},
};

class CellBarTest : public ::testing::TestWithParam<CellBarCase> {};

TEST_P(CellBarTest, CellsShareBordersAndTheFirstAreFilled) {
    const CellBarCase& c = GetParam();
    constexpr int kLeft = 10, kTop = 10, kCellWidth = 8, kCellHeight = 6;
    QImage image = Canvas(120, 60);
    QPainter painter(&image);
    const QRect rect(kLeft, kTop, c.rectWidth, 30);
    const QRect covered =
        DrawCellBar(painter, rect, {c.total, c.filled, kFill, kFrame, kCellHeight, kCellWidth});
    painter.end();

    const int rows = static_cast<int>(c.rowLengths.size());
    // Covered keeps the rect's left, top and width, and its height counts rows at their 5-pixel
    // step: two rows give 10, none gives 0.
    EXPECT_EQ(covered, QRect(kLeft, kTop, c.rectWidth, rows * (kCellHeight - 1)));
    int cell = 0;
    for (int row = 0; row < rows; ++row) {
        const int y = kTop + row * (kCellHeight - 1);
        for (int col = 0; col < c.rowLengths[row]; ++col, ++cell) {
            const int x = kLeft + col * (kCellWidth - 1);
            SCOPED_TRACE("cell " + std::to_string(cell));
            // Both frame corners of each cell are checked, and the inside at two opposite corners
            // is the fill colour for the first filled cells and canvas after them.
            EXPECT_EQ(image.pixelColor(x, y), kFrame);
            EXPECT_EQ(image.pixelColor(x + kCellWidth - 1, y + kCellHeight - 1), kFrame);
            const QColor inside = cell < c.filled ? kFill : kCanvas;
            EXPECT_EQ(image.pixelColor(x + 1, y + 1), inside);
            EXPECT_EQ(image.pixelColor(x + kCellWidth - 2, y + kCellHeight - 2), inside);
        }
        // Nothing beyond the row's last cell.
        const int end = kLeft + c.rowLengths[row] * (kCellWidth - 1) + 1;
        EXPECT_EQ(image.pixelColor(end, y + 1), kCanvas) << "row " << row;
    }
    // The first pixel row below the last drawn row must be blank; with no rows this checks that
    // nothing was drawn at all.
    EXPECT_EQ(image.pixelColor(kLeft + 1, kTop + rows * (kCellHeight - 1) + 1), kCanvas);
}

// The name lambda gives each case its row's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CellBarTest, ::testing::ValuesIn(kCellBarCases),
                         [](const auto& info) { return std::string(info.param.name); });

// After the call the painter's brush holds the colour the rect's top-left pixel had beforehand, so
// a caller's own brush is not kept.
TEST(CellBarTest, LeavesTheBrushOfTheRectanglesCorner) {
    QImage image = Canvas(40, 20);
    image.setPixelColor(2, 3, QColor(10, 20, 30));
    QPainter painter(&image);
    DrawCellBar(painter, QRect(2, 3, 30, 10), {2, 1, kFill, kFrame, 5, 5});
    EXPECT_EQ(painter.brush().color(), QColor(10, 20, 30));
}

TEST(CellBarTest, CellWidthBelowTwoRaisesZRT65) {
    QImage image = Canvas(40, 20);
    QPainter painter(&image);
    // Widths 1, 0 and a negative one must each throw with exactly this text; ADD_FAILURE marks a
    // call that returned instead.
    for (int width : {1, 0, -3}) {
        try {
            DrawCellBar(painter, QRect(0, 0, 30, 10), {2, 1, kFill, kFrame, 5, width});
            ADD_FAILURE() << "width " << width << " drew";
        } catch (const Exception& error) {
            EXPECT_STREQ(error.what(),
                         "Internal Error with ID: ZRT65 and message: Wrong cell width!");
        }
    }
}

// ---- DrawPercentBar -------------------------------------------------------

struct PercentCase {
    const char* name;
    int percent;
    // Rows of the 98-pixel inner height expected in the fill colour, counted up from the bottom.
    int filledRows;
};

void PrintTo(const PercentCase& c, std::ostream* os) {
    *os << c.name;
}

// Inner height 98: 25 % is 24.5 and 75 % is 73.5, both rounded to even.
const PercentCase kPercentCases[] = {
    {"Zero", 0, 0},
    {"Five", 5, 5},
    {"QuarterHalfDown", 25, 24},
    {"Half", 50, 49},
    {"ThreeQuartersUp", 75, 74},
    {"Full", 100, 98},
};

class PercentBarTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PercentBarTest, FillsFromTheInnerBottom) {
    const PercentCase& c = GetParam();
    const QColor color(0, 60, 0);
    // The fill is color with 100 added to each channel.
    const QColor fill(100, 160, 100);
    const QRect rect(5, 5, 60, 100);
    QImage image = Canvas(80, 120);
    QPainter painter(&image);
    DrawPercentBar(painter, rect, c.percent, color);
    painter.end();

    // Frame pixels at the rect's top-left and bottom-right corners take the bar colour, and (66,
    // 50), just right of the frame, stays canvas.
    EXPECT_EQ(image.pixelColor(5, 5), color);
    EXPECT_EQ(image.pixelColor(64, 104), color);
    EXPECT_EQ(image.pixelColor(66, 50), kCanvas);
    const int innerBottom = 104; // exclusive
    for (int x : {6, 63}) {      // the inner edges, away from the centred text
        SCOPED_TRACE("column " + std::to_string(x));
        // For Five, 5 % of 98 is 4.9, rounded to 5: rows 99 to 103 are filled and row 98 stays
        // canvas. The guards skip the first check when nothing is filled and the second when the
        // bar is full.
        if (c.filledRows > 0) {
            EXPECT_EQ(image.pixelColor(x, innerBottom - 1), fill);
            EXPECT_EQ(image.pixelColor(x, innerBottom - c.filledRows), fill);
        }
        if (c.filledRows < 98) {
            EXPECT_EQ(image.pixelColor(x, innerBottom - c.filledRows - 1), kCanvas);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PercentBarTest, ::testing::ValuesIn(kPercentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PercentBarTest, WritesThePercentInItsColourAndRestoresThePainter) {
    const QColor color(0, 0, 200);
    QImage image = Canvas(80, 120);
    QPainter painter(&image);
    painter.setBrush(QColor(1, 2, 3));
    painter.setPen(QColor(4, 5, 6));
    const QFont font = painter.font();
    DrawPercentBar(painter, QRect(5, 5, 60, 100), 0, color);
    // Brush, pen and font must all be back as the caller set them.
    EXPECT_EQ(painter.brush().color(), QColor(1, 2, 3));
    EXPECT_EQ(painter.pen().color(), QColor(4, 5, 6));
    EXPECT_EQ(painter.font(), font);
    painter.end();

    // Text pixels of the bar's colour in the middle, the rest of the inside untouched.
    int textPixels = 0;
    // At 0 % nothing is filled, so every non-canvas pixel inside is text, and all of it must sit
    // in the band y 36 to 74 around the middle of the 98 inner rows.
    for (int y = 6; y < 104; ++y)
        for (int x = 6; x < 64; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel == kCanvas)
                continue;
            ++textPixels;
            EXPECT_GT(y, 35);
            EXPECT_LT(y, 75);
        }
    EXPECT_GT(textPixels, 0);
}

TEST(PercentBarTest, OutsideZeroToHundredRaisesZRT64) {
    QImage image = Canvas(40, 40);
    QPainter painter(&image);
    for (int percent : {-1, 101}) {
        try {
            DrawPercentBar(painter, QRect(0, 0, 20, 30), percent, kFrame);
            ADD_FAILURE() << percent << " drew";
        } catch (const Exception& error) {
            EXPECT_STREQ(error.what(),
                         "Internal Error with ID: ZRT64 and message: Wrong percent number!");
        }
    }
    painter.end();
    // The corner pixel left as canvas shows that the rejected calls did not draw the frame.
    EXPECT_EQ(image.pixelColor(0, 0), kCanvas);
}

// ---- AdjustColor and ScaleRect --------------------------------------------

TEST(AdjustColorTest, ShiftsEachPartAndKeepsItInRange) {
    // Each of R, G and B is shifted by the amount and clamped to 0..255: (10, 200, 250) plus 10
    // gives (20, 210, 255).
    EXPECT_EQ(AdjustColor(QColor(255, 0, 0), 100), QColor(255, 100, 100));
    EXPECT_EQ(AdjustColor(QColor(255, 0, 0), -300), QColor(0, 0, 0));
    EXPECT_EQ(AdjustColor(QColor(10, 200, 250), 10), QColor(20, 210, 255));
    EXPECT_EQ(AdjustColor(QColor(10, 200, 250), -20), QColor(0, 180, 230));
    // A colour built from HSV comes back equal to the RGB red, so the result is in RGB form.
    EXPECT_EQ(AdjustColor(QColor::fromHsv(0, 255, 255), 0), QColor(255, 0, 0));
}

TEST(ScaleRectTest, KeepsTheCornerAndRoundsHalvesToEven) {
    // The corner stays and width and height are scaled, with halves rounded to even: 12.5 becomes
    // 12 and 13.5 becomes 14; 9 × 1/3 still gives 3 despite floating-point error.
    EXPECT_EQ(ScaleRect(QRect(3, 4, 10, 10), 1.25), QRect(3, 4, 12, 12)); // 12.5
    EXPECT_EQ(ScaleRect(QRect(3, 4, 10, 10), 1.35), QRect(3, 4, 14, 14)); // 13.5
    EXPECT_EQ(ScaleRect(QRect(-2, 0, 5, 7), 0.5), QRect(-2, 0, 2, 4));    // 2.5, 3.5
    EXPECT_EQ(ScaleRect(QRect(0, 0, 9, 9), 1.0 / 3), QRect(0, 0, 3, 3));
}

// ---- Bitmaps --------------------------------------------------------------

const QColor kKey(255, 0, 255);
const QColor kInk(0, 0, 255);

// 4 x 3, the key colour at the top-left and one more corner, ink between.
QImage Bitmap() {
    // The key colour fills the background, so the top-left and bottom-right corners are key, and
    // only (1, 1) and (2, 1) carry ink.
    QImage bitmap(4, 3, QImage::Format_RGB32);
    bitmap.fill(kKey);
    bitmap.setPixelColor(1, 1, kInk);
    bitmap.setPixelColor(2, 1, kInk);
    return bitmap;
}

// Key-colour pixels let the green canvas show through when there is no brush and take the brush
// colour under a solid yellow brush. Ink lands at the bitmap's (1, 1) and (2, 1) moved by (5, 6),
// while (9, 6) and (5, 9), just outside the 4 × 3 area, stay green.
TEST(TransparentBitmapTest, KeyColourShowsTheCanvasOrTheBrush) {
    const QColor green(0, 160, 0);
    const QColor yellow(255, 255, 0);
    for (const auto& [brush, behind] :
         {std::pair{QBrush(Qt::NoBrush), green}, std::pair{QBrush(yellow), yellow}}) {
        SCOPED_TRACE(brush.style() == Qt::NoBrush ? "no brush" : "solid brush");
        QImage image = Canvas(20, 20, green);
        QPainter painter(&image);
        painter.setBrush(brush);
        EXPECT_EQ(DrawTransparentBitmap(5, 6, Bitmap(), painter), QRect(5, 6, 4, 3));
        painter.end();
        EXPECT_EQ(image.pixelColor(5, 6), behind);
        EXPECT_EQ(image.pixelColor(8, 8), behind);
        EXPECT_EQ(image.pixelColor(6, 7), kInk);
        EXPECT_EQ(image.pixelColor(7, 7), kInk);
        EXPECT_EQ(image.pixelColor(9, 6), green);
        EXPECT_EQ(image.pixelColor(5, 9), green);
    }
}

struct BitmapPlaceCase {
    const char* name;
    QRect rect;
    int offset;
    QPoint expectedCorner;
};

void PrintTo(const BitmapPlaceCase& c, std::ostream* os) {
    *os << c.name;
}

// (height - 3) div 2, truncating toward zero: -1 div 2 is 0.
const BitmapPlaceCase kBitmapPlaceCases[] = {
    {"CentredWithRoundingDown", QRect(10, 20, 30, 10), 5, QPoint(15, 23)},
    {"ExactFit", QRect(10, 20, 30, 3), 0, QPoint(10, 20)},
    {"OneRowShort", QRect(10, 20, 30, 2), 1, QPoint(11, 20)},
    {"FiveRowsShort", QRect(10, 20, 30, -2), 0, QPoint(10, 18)},
};

class BitmapInRectTest : public ::testing::TestWithParam<BitmapPlaceCase> {};

// The corner is left + offset across and top + (height − 3) / 2 down: a rect 10 high at top 20
// gives 20 + 3 = 23, and height −2 gives 20 + (−5 / 2) = 18.
TEST_P(BitmapInRectTest, LeftOffsetAndVerticallyCentred) {
    const BitmapPlaceCase& c = GetParam();
    QImage image = Canvas(60, 40);
    QPainter painter(&image);
    const QRect covered = DrawBitmapInRect(c.rect, c.offset, Bitmap(), painter);
    painter.end();
    EXPECT_EQ(covered, QRect(c.expectedCorner, QSize(4, 3)));
    EXPECT_EQ(image.pixelColor(c.expectedCorner + QPoint(1, 1)), kInk);
    // The corner pixel is key-coloured, so the canvas shows there.
    EXPECT_EQ(image.pixelColor(c.expectedCorner), kCanvas);
}

INSTANTIATE_TEST_SUITE_P(Cases, BitmapInRectTest, ::testing::ValuesIn(kBitmapPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageInRectTest, DrawsTheIndexedImageAndNothingOutsideTheList) {
    QImage other(2, 2, QImage::Format_RGB32);
    other.fill(Qt::black);
    const QList<QImage> images{other, Bitmap()};
    QImage image = Canvas(40, 20);
    QPainter painter(&image);
    // Index 1 picks the 4 × 3 bitmap, placed at left + 2 and top + (7 − 3) / 2 = 2.
    EXPECT_EQ(DrawImageInRect(QRect(0, 0, 20, 7), 2, images, painter, 1), QRect(2, 2, 4, 3));
    // Index 5 is past the list: nothing is drawn, and the result is an empty rect centred as for a
    // zero-height image, top (7 − 0) / 2 = 3, at left 22.
    EXPECT_EQ(DrawImageInRect(QRect(20, 0, 20, 7), 2, images, painter, 5), QRect(22, 3, 0, 0));
    painter.end();
    EXPECT_EQ(image.pixelColor(3, 3), kInk);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            ASSERT_EQ(image.pixelColor(x, y), kCanvas) << x << "," << y;
}

// ---- Texts ----------------------------------------------------------------

const QString kText = QStringLiteral("Zażółć gęślą");

// Pixels that differ from the canvas lie inside Covered, and with Opaque set
// every pixel of Covered differs.
void ExpectDrawnExactlyIn(const QImage& Image, const QRect& Covered, bool Opaque) {
    // ASSERT stops the helper at the first bad pixel instead of reporting thousands; ink must
    // still be positive so that an empty image cannot pass.
    int ink = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x) {
            const bool drawn = Image.pixelColor(x, y) != kCanvas;
            ink += drawn;
            if (Covered.contains(x, y)) {
                if (Opaque) {
                    ASSERT_TRUE(drawn) << "blank at " << x << "," << y;
                }
            } else {
                ASSERT_FALSE(drawn) << "drawn outside at " << x << "," << y;
            }
        }
    EXPECT_GT(ink, 0);
}

TEST(TextOutRectTest, CoversTheTextsExtentFromItsTopLeftCorner) {
    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque ? "solid brush" : "no brush");
        QImage image = Canvas(200, 60);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        painter.setBrush(opaque ? QBrush(QColor(200, 200, 255)) : QBrush(Qt::NoBrush));
        const QFontMetrics metrics = painter.fontMetrics();
        // The rect starts at the given point and is the text's advance wide and one font height
        // tall. With a solid brush all of it is painted; with no brush only glyph pixels change,
        // and nothing outside it does.
        const QRect covered = TextOutRect(painter, 7, 9, kText);
        painter.end();
        EXPECT_EQ(covered, QRect(7, 9, metrics.horizontalAdvance(kText), metrics.height()));
        ExpectDrawnExactlyIn(image, covered, opaque);
    }
}

struct CentreCase {
    const char* name;
    int spareWidth; // rectangle minus text
    int spareHeight;
    QPoint shift; // covered corner minus rectangle corner
};

void PrintTo(const CentreCase& c, std::ostream* os) {
    *os << c.name;
}

// Halves truncate toward zero, so a text wider than its rectangle starts
// left of it by half the excess rounded toward zero.
const CentreCase kCentreCases[] = {
    {"Fits", 0, 0, {0, 0}},
    {"RoomToSpare", 5, 3, {2, 1}},
    {"TooWide", -5, -3, {-2, -1}},
    {"OnePixelEither", 1, -1, {0, 0}},
};

class TextCentredTest : public ::testing::TestWithParam<CentreCase> {};

TEST_P(TextCentredTest, CentresEachWayAsAsked) {
    const CentreCase& c = GetParam();
    QImage image = Canvas(300, 100);
    QPainter painter(&image);
    const QFontMetrics metrics = painter.fontMetrics();
    const QSize text(metrics.horizontalAdvance(kText), metrics.height());
    const QRect rect(40, 30, text.width() + c.spareWidth, text.height() + c.spareHeight);

    // TextOutCentred centres on both axes, TextOutVCentred only vertically with the left offset 4
    // added to the rect's left, and TextOutHCentred only horizontally at the absolute top 70.
    EXPECT_EQ(TextOutCentred(painter, rect, kText), QRect(rect.topLeft() + c.shift, text));
    EXPECT_EQ(TextOutVCentred(painter, 4, rect, kText),
              QRect(QPoint(rect.left() + 4, rect.top() + c.shift.y()), text));
    EXPECT_EQ(TextOutHCentred(painter, 70, rect, kText),
              QRect(QPoint(rect.left() + c.shift.x(), 70), text));
}

INSTANTIATE_TEST_SUITE_P(Cases, TextCentredTest, ::testing::ValuesIn(kCentreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeasureTextTest, FollowsFontSizeAndStyle) {
    const QString font = QStringLiteral("Arial");
    const QSize plain = MeasureText(kText, font, 10, {});
    EXPECT_GT(plain.width(), 0);
    EXPECT_GT(plain.height(), 0);
    // Doubling the size must raise the height and bold must widen the text; an empty string has no
    // width but still a full line's height.
    EXPECT_GT(MeasureText(kText, font, 20, {}).height(), plain.height());
    EXPECT_GT(MeasureText(kText, font, 10, fsBold).width(), plain.width());
    EXPECT_EQ(MeasureText(QString(), font, 10, {}).width(), 0);
    EXPECT_EQ(MeasureText(QString(), font, 10, {}).height(), plain.height());
}

} // namespace
} // namespace foundation::ui
