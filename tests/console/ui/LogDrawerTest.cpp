// The day and week summaries, checked on the pixels of an image.
#include "console/core/ui/LogDrawer.h"

#include "foundation/core/TimeUtils.h"
#include "foundation/ui/GraphUtils.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <ostream>

namespace console {
namespace {

// Both pictures use their own ink, so each can be found by colour; magenta is the picture key that
// must not reach the image.
const QColor kDrawingBackground(255, 255, 255);
const QColor kTransparentKey(255, 0, 255);
const QColor kTimeInk(0, 160, 0);
const QColor kPagesInk(0, 0, 200);
const QColor kNavy(0, 0, 128);
const QColor kOverLimitRed(255, 0, 0);
constexpr int kDrawnMonday = 39083;
const QRect kArea(0, 0, 300, 100);

// A picture with a key-coloured border (transparent) around a solid block.
QImage Picture(const QColor& ink) {
    // Builds a 52×41 picture: a 4-pixel key border around a 44×33 block at (4, 4).
    QImage image(52, 41, QImage::Format_RGB32);
    image.fill(kTransparentKey);
    QPainter(&image).fillRect(QRect(4, 4, 44, 33), ink);
    return image;
}

// Only Items[3] and Items[0] are filled. The day summary reads the first and the week summary
// reads the second, which here holds 300 minutes and 40 pages, half of the 600-minute weekly
// limit.
TUserLog Log(int dayMinutes, int dayPages, bool limits, int dayLimit = 45) {
    TUserLog log;
    log.ChildInfo.timerestrictions = limits;
    log.ChildInfo.daytime = dayLimit;
    log.ChildInfo.weektime = 600;
    log.Items[3].Minutes = dayMinutes; // Wednesday
    log.Items[3].Pages = dayPages;
    log.Items[0].Minutes = 300;
    log.Items[0].Pages = 40;
    return log;
}

struct Drawing {
    QImage image{kArea.size(), QImage::Format_RGB32};
    QRect timeText;

    // `week` picks DrawWeekSummary and `images` false leaves the drawer without pictures; both
    // calls get kDrawnMonday + 2 as the day.
    Drawing(const TUserLog& log, bool week = false, bool images = true) {
        image.fill(kDrawingBackground);
        TLogDrawer drawer;
        if (images)
            drawer.SetImages({Picture(kTimeInk), Picture(kPagesInk)});
        QPainter painter(&image);
        if (week)
            drawer.DrawWeekSummary(log, painter, kArea, kDrawnMonday + 2);
        else
            drawer.DrawDaySummary(log, painter, kArea, kDrawnMonday + 2);
        // Where the time text stands: the summary font after the picture.
        const TLogItem& item = log.Items[week ? 0 : 3];
        const QString text =
            QString::fromStdString(foundation::SecondsToText(item.Minutes * 60, 2));
        // The metrics come from the font the painter holds after the drawing call, so the expected
        // box follows whatever font the drawer left set.
        const QFontMetrics metrics = painter.fontMetrics();
        const int rowTop = 3;
        // The text starts after a 3-pixel margin, the 52-pixel picture and a 3-pixel gap, at x =
        // 58. It is centred in the 41-pixel row; a 16-pixel font gives a top of 3 + 12 = 15.
        const int left = 3 + 52 + 3;
        timeText = QRect(left, rowTop + (41 - metrics.height()) / 2,
                         metrics.horizontalAdvance(text), metrics.height());
    }
    // QRect's right() and bottom() are inclusive, so both loops run up to and including them.
    int Count(const QColor& color, const QRect& in) const {
        int n = 0;
        for (int y = in.top(); y <= in.bottom(); ++y)
            for (int x = in.left(); x <= in.right(); ++x)
                n += image.pixelColor(x, y) == color;
        return n;
    }
    bool Blank(const QRect& in) const {
        return Count(kDrawingBackground, in) == in.width() * in.height();
    }
    QRect Bounds(const QColor& color) const {
        // Starts from a null QRect, which united() replaces with the first match, so a colour that
        // never appears gives a null rectangle.
        QRect r;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == color)
                    r = r.united(QRect(x, y, 1, 1));
        return r;
    }
};

TEST(LogDrawer, ADayWithoutMinutesShowsOnlyTheTwoWordsCentred) {
    // With zero minutes and limits on, there is no picture ink and no navy bar, only grey text.
    // The text must be centred in the area and more than 20 pixels tall.
    const Drawing drawing(Log(0, 5, true));

    EXPECT_EQ(drawing.Count(kTimeInk, kArea), 0);
    EXPECT_EQ(drawing.Count(kPagesInk, kArea), 0);
    EXPECT_EQ(drawing.Count(kNavy, kArea), 0);
    const QRect ink = drawing.Bounds(QColor(128, 128, 128));
    ASSERT_FALSE(ink.isNull());
    EXPECT_NEAR(ink.center().x(), kArea.center().x(), 3);
    EXPECT_NEAR(ink.center().y(), kArea.center().y(), 6);
    EXPECT_GT(ink.height(), 20); // two lines
}

TEST(LogDrawer, PicturesStandBesideTheTimeAndThePagesWithTheirKeyTransparent) {
    const Drawing drawing(Log(20, 3, false));

    EXPECT_EQ(drawing.Bounds(kTimeInk), QRect(3 + 4, 3 + 4, 44, 33));
    // The pages row starts 3 pixels below the 41-pixel time row, at y = 47, so its block sits at
    // 47 + 4.
    EXPECT_EQ(drawing.Bounds(kPagesInk), QRect(3 + 4, 41 + 6 + 4, 44, 33));
    // No magenta pixel may remain anywhere, which shows the key colour is not painted.
    EXPECT_EQ(drawing.Count(kTransparentKey, kArea), 0);
    EXPECT_FALSE(drawing.Blank(drawing.timeText));
}

struct LimitCase {
    const char* name;
    int minutes;
    bool limits;
    QColor bar; // invalid: no bar
};

// Lets gtest print a case by its name alone.
void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class LimitBar : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitBar, StandsBesideTheTimeFullAndColouredByTheShare) {
    const LimitCase& c = GetParam();
    const Drawing drawing(Log(c.minutes, 2, c.limits));
    // Covers everything right of the time text within the top 44 rows, the 3-pixel margin plus the
    // 41-pixel picture row.
    const QRect right(drawing.timeText.right() + 1, 0, kArea.width() - drawing.timeText.right() - 1,
                      44);

    // An invalid colour means the case expects no bar, so the whole region must stay background.
    if (!c.bar.isValid()) {
        EXPECT_TRUE(drawing.Blank(right));
        return;
    }
    const QRect frame = drawing.Bounds(c.bar).intersected(right);
    // The bar is 68% of the text height, rounded, and starts 23% of its own height below the
    // text's top. Text 16 pixels high gives a bar of 11 and an offset of round(2.53) = 3.
    const int height = static_cast<int>(std::nearbyint(drawing.timeText.height() * 0.68));
    EXPECT_EQ(frame.left(), drawing.timeText.right() + 1 + 3);
    EXPECT_EQ(frame.top(),
              drawing.timeText.top() + static_cast<int>(std::nearbyint(height * 0.23)));
    EXPECT_EQ(frame.height(), height);
    // The width is that of "100%" measured in Arial at size 6, plus 2.
    EXPECT_EQ(frame.width(), foundation::ui::MeasureText("100%", "Arial", 6, {}).width() + 2);
    // Filled from the bottom to the top: the full share.
    const QColor fill = foundation::ui::AdjustColor(c.bar, 100);
    EXPECT_EQ(drawing.image.pixelColor(frame.left() + 1, frame.top() + 1), fill);
}

// 45 of 45 minutes fills the bar navy, 50 of 45 turns it red, and without time restrictions no bar
// is drawn. Each case's name becomes its test's name.
INSTANTIATE_TEST_SUITE_P(Shares, LimitBar,
                         ::testing::Values(LimitCase{"FullDayIsNavy", 45, true, kNavy},
                                           LimitCase{"OverTheLimitIsRed", 50, true, kOverLimitRed},
                                           LimitCase{"NoTimeRulesNoBar", 50, false, QColor()}),
                         [](const auto& info) { return info.param.name; });

TEST(LogDrawer, AHalfShareFillsHalfTheBar) {
    // 30 minutes of a 60-minute limit: the fill reaches the pixel above the bottom edge but not
    // the one below the top.
    const Drawing drawing(Log(30, 2, true, 60));
    const QRect frame = drawing.Bounds(kNavy);
    const QColor fill = foundation::ui::AdjustColor(kNavy, 100);
    EXPECT_EQ(drawing.image.pixelColor(frame.left() + 1, frame.bottom() - 1), fill);
    EXPECT_NE(drawing.image.pixelColor(frame.left() + 1, frame.top() + 1), fill);
}

TEST(LogDrawer, TheWeekUsesTheWeekItemAndTheWeeklyLimit) {
    TUserLog log = Log(0, 0, true);
    const Drawing week(log, true);
    // The day item has no minutes, yet the full 44×33 time block (1452 pixels) appears, because
    // the week reads Items[0].
    EXPECT_EQ(week.Count(kTimeInk, kArea), 44 * 33);
    // 300 of 600 minutes: half the bar filled.
    const QRect frame = week.Bounds(kNavy);
    ASSERT_FALSE(frame.isNull());
    const QColor fill = foundation::ui::AdjustColor(kNavy, 100);
    EXPECT_EQ(week.image.pixelColor(frame.left() + 1, frame.bottom() - 1), fill);
    EXPECT_NE(week.image.pixelColor(frame.left() + 1, frame.top() + 1), fill);
}

TEST(LogDrawer, WithoutPicturesNothingIsDrawn) {
    // Without pictures even a day with 45 minutes leaves the whole area background.
    const Drawing drawing(Log(45, 3, true), false, false);
    EXPECT_TRUE(drawing.Blank(kArea));
}

TEST(LogDrawer, PageCountsTakeTheirWord) {
    const struct {
        int pages;
        const char* text;
    } cases[] = {{0, "0 stron"}, {1, "1 strona"},  {2, "2 strony"},  {4, "4 strony"},
                 {5, "5 stron"}, {12, "12 stron"}, {22, "22 stron"}, {101, "101 stron"}};
    for (const auto& c : cases)
        EXPECT_EQ(PagesText(c.pages), QString::fromUtf8(c.text)) << c.pages;
}

} // namespace
} // namespace console
