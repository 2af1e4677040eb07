// The day cells of the child tabs: the block counts and where the blocks,
// the warning sign and the colours land on the pixels.
#include "console/ui/DayCell.h"

#include "console/core/LogUtilities.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace console {
namespace {

constexpr int kMonday = 39083; // 1 January 2007
const QColor kCell(255, 255, 255);
const QColor kSelected(200, 220, 255);
// The three colours DrawDayCell is expected to use: red fills used time blocks, blue fills site
// blocks, maroon frames the time blocks.
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kMaroon(128, 0, 0);

// Starts from DefaultChildInfo so every other field has its default value, and only the time-rule
// flag and the daily minutes differ.
TChildInfoRec ChildWithLimits(bool limits, int daytime) {
    TChildInfoRec child;
    DefaultChildInfo(child);
    child.timerestrictions = limits;
    child.daytime = daytime;
    return child;
}

// The block count is minutes divided by 30, rounded half to even, with a floor of one for any use.
// Traces: 45 gives 1.5 and rounds to 2; 75 gives 2.5 and rounds to 2; 105 gives 3.5 and rounds to
// 4; 10 gives 0.33, rounds to 0 and is raised to 1.
TEST(DayCell, TimeBlocksAreHalfHoursRoundedToEvenAndAtLeastOneForAnyUse) {
    const struct {
        int minutes, blocks;
    } cases[] = {{0, 0}, {1, 1}, {10, 1}, {20, 1}, {45, 2}, {75, 2}, {105, 4}, {600, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(TimeBlocks(c.minutes), c.blocks) << c.minutes;
}

// Without time rules the daily limit shows no blocks, however many minutes it allows.
TEST(DayCell, LimitBlocksFollowTheDailyLimitOnlyWithTimeRules) {
    EXPECT_EQ(LimitBlocks(ChildWithLimits(false, 45)), 0);
    EXPECT_EQ(LimitBlocks(ChildWithLimits(true, 45)), 2); // 1.5 rounds to 2
    EXPECT_EQ(LimitBlocks(ChildWithLimits(true, 10)), 1);
    EXPECT_EQ(LimitBlocks(ChildWithLimits(true, 15)), 1);
    EXPECT_EQ(LimitBlocks(ChildWithLimits(true, 20)), 1);
    EXPECT_EQ(LimitBlocks(ChildWithLimits(true, 75)), 2);
    EXPECT_EQ(LimitBlocks(ChildWithLimits(true, 600)), 20);
}

// The count is sites divided by 10, rounded half to even, with a floor of one. So 5 gives 0.5,
// then 0, then 1; 15 gives 1.5, then 2; 25 gives 2.5, then 2; 26 gives 2.6, then 3.
TEST(DayCell, SiteBlocksAreOneUpToFiveThenOnePerTen) {
    const struct {
        int sites, blocks;
    } cases[] = {{0, 0}, {1, 1}, {3, 1}, {5, 1}, {6, 1}, {15, 2}, {25, 2}, {26, 3}, {200, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(SiteBlocks(c.sites), c.blocks) << c.sites;
}

TEST(DayCell, TheLogsDayStateMapsToTheGridsWarning) {
    EXPECT_EQ(DayWarning(lwNone), 0);
    EXPECT_EQ(DayWarning(lwUnseen), 1);
    EXPECT_EQ(DayWarning(lwSeen), 2);
}

class DayCellPixels : public ::testing::Test {
protected:
    // The black fill matches none of the colours counted or probed, so only pixels painted by
    // DrawDayCell can match.
    QImage Draw(const TDayRow& day, const TChildInfoRec& child, bool selected = false) {
        QImage image(kArea.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        DrawDayCell(painter, kArea, day, child, selected, {kCell, kSelected});
        return image;
    }
    // Cells of a colour: the filled blocks' inner pixels, counted by rows of
    // blocks (each block is 4 wide with shared borders: 2 inner pixels).
    static int Count(const QImage& image, const QColor& color) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == color;
        return n;
    }
    // Every picture is drawn in this 260 by 60 area, which also places the warning strip checked
    // at the right edge.
    const QRect kArea{0, 0, 260, 60};
};

// Twenty minutes is one used time block, and the 45-minute limit gives two blocks in all. Three
// sites give one site block.
TEST_F(DayCellPixels, TwentyMinutesOfAFortyFiveMinuteLimitShowOneFilledBlockOfTwo) {
    const QImage image = Draw({.Warning = 0, .Date = kMonday, .OnlineTime = 20, .SitesCount = 3},
                              ChildWithLimits(true, 45));

    // Inner pixels of a 4×6 block with a one-pixel frame: 2×4.
    EXPECT_EQ(Count(image, kRed), 8);
    EXPECT_EQ(Count(image, kBlue), 8);
    // Two framed time blocks sharing one side: 16 + 16 - 6 frame pixels.
    EXPECT_EQ(Count(image, kMaroon), 26);
    // Pixel (1,1) lies outside every block, so it shows the unselected cell colour.
    EXPECT_EQ(image.pixelColor(1, 1), kCell);
}

// The use of 75 minutes (2 blocks) exceeds the 20-minute limit (1 block), so two red blocks are
// drawn. The 26 sites give three blue ones.
TEST_F(DayCellPixels, MoreUseThanTheLimitShowsOnlyFilledBlocks) {
    const QImage image = Draw({.Warning = 0, .Date = kMonday, .OnlineTime = 75, .SitesCount = 26},
                              ChildWithLimits(true, 20));

    EXPECT_EQ(Count(image, kRed), 2 * 8);
    EXPECT_EQ(Count(image, kBlue), 3 * 8);
}

TEST_F(DayCellPixels, ADayWithoutUseHasNoBlocksAndTheSelectedCellItsColour) {
    // kMonday + 5 is the Saturday of that week. With no use and no time rules nothing is drawn but
    // the background.
    const QImage image = Draw({.Warning = 0, .Date = kMonday + 5, .OnlineTime = 0, .SitesCount = 0},
                              ChildWithLimits(false, 45), true);

    EXPECT_EQ(Count(image, kRed), 0);
    EXPECT_EQ(Count(image, kBlue), 0);
    // Both an inner corner and the opposite inner corner carry the selected colour, so the whole
    // cell is filled.
    EXPECT_EQ(image.pixelColor(1, 1), kSelected);
    EXPECT_EQ(image.pixelColor(kArea.width() - 2, kArea.height() - 2), kSelected);
}

TEST_F(DayCellPixels, TheWarningSignStandsAtTheRightEdge) {
    const TDayRow day{.Warning = 1, .Date = kMonday, .OnlineTime = 30, .SitesCount = 1};
    const QImage warned = Draw(day, ChildWithLimits(false, 45));
    TDayRow seen = day;
    seen.Warning = 2;
    const QImage checked = Draw(seen, ChildWithLimits(false, 45));
    TDayRow none = day;
    none.Warning = 0;
    const QImage plain = Draw(none, ChildWithLimits(false, 45));

    // The strip is 16 pixels wide and ends 4 pixels short of the right edge, over the full height.
    const QRect corner(kArea.width() - 4 - 16, 0, 16, kArea.height());
    auto differs = [&](const QImage& a, const QImage& b) {
        for (int y = corner.top(); y <= corner.bottom(); ++y)
            for (int x = corner.left(); x <= corner.right(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    return true;
        return false;
    };
    // Each of the three warning states draws something different in that strip, including no sign
    // at all for state 0.
    EXPECT_TRUE(differs(warned, plain));
    EXPECT_TRUE(differs(checked, plain));
    EXPECT_TRUE(differs(warned, checked));
}

} // namespace
} // namespace console
