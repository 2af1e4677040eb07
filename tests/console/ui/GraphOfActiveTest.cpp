// The day's activity graph, checked on the pixels of an image: where each
// slot's column falls, how the colour follows an unbroken run (across
// midnight too) and where a pause resets it, and the hour marks.
#include "console/core/ui/GraphOfActive.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <string>

namespace console {
namespace {

// The expected colours are white outside the graph, yellow for a young run, red for a long one and
// grey for an idle slot. Every check compares a pixel against one of them exactly.
const QColor kGraphBackground(255, 255, 255);
const QColor kYellow(240, 240, 80);
const QColor kGraphRed(240, 80, 80);
const QColor kGrey(110, 110, 110);
constexpr int kBoxHeight = 80;
constexpr int kWidth = 600;

// The graph painted into a white box; the run count starts from `run`.
class Graph {
public:
    // Writes `run` into the global ActiveRunSeconds before painting, so the painter counts the run
    // on from it. The graph gets the box height minus 1.2 font lines, which leaves room for the
    // hour numbers; a 15-pixel font gives 80 - 18 = 62.
    explicit Graph(const std::string& graphSlots, int run = 0)
        : image_(kWidth, kBoxHeight, QImage::Format_RGB32) {
        image_.fill(kGraphBackground);
        ActiveRunSeconds = run;
        QPainter painter(&image_);
        graphHeight_ =
            kBoxHeight - static_cast<int>(std::nearbyint(1.2 * painter.fontMetrics().height()));
        PaintGraphOfActive(painter, kBoxHeight, graphSlots);
    }
    // The colour of slot i (1-based) in the middle of the graph's height.
    QColor Slot(int i, int column = 0) const {
        // Slot i covers x = 2i - 1 and x = 2i, and `column` 0 or 1 picks one of them; slot 13,
        // column 0 is x = 25.
        return image_.pixelColor(2 * i - 1 + column, graphHeight_ / 2);
    }
    QColor At(int x, int y) const { return image_.pixelColor(x, y); }
    int GraphHeight() const { return graphHeight_; }
    const QImage& Image() const { return image_; }

private:
    QImage image_;
    int graphHeight_ = 0;
};

bool IsDark(const QColor& c) {
    return c.lightness() < 128;
}

TEST(GraphOfActive, EachSlotIsATwoPixelColumnFromTheTopToTheGraphHeight) {
    // 12 active slots and then 276 idle ones make up the 288 slots of one day.
    const Graph graph(std::string(12, '1') + std::string(276, '0'));

    EXPECT_EQ(graph.At(0, 10), kGraphBackground);
    EXPECT_EQ(graph.Slot(1, 0), kYellow);  // x = 1
    EXPECT_EQ(graph.Slot(1, 1), kYellow);  // x = 2
    EXPECT_EQ(graph.Slot(12, 1), kYellow); // x = 24
    EXPECT_EQ(graph.Slot(13, 0), kGrey);   // x = 25: the slot boundary
    EXPECT_EQ(graph.Slot(288, 1), kGrey);  // x = 576: a day is 577 pixels wide
    EXPECT_EQ(graph.At(577, 10), kGraphBackground);
    EXPECT_EQ(graph.At(1, 0), kYellow);
    EXPECT_EQ(graph.At(1, graph.GraphHeight() - 1), kYellow);
    EXPECT_EQ(graph.At(1, graph.GraphHeight()), kGraphBackground);
}

TEST(GraphOfActive, TheSecondHourOfARunTurnsFromYellowToRed) {
    // One idle slot comes first, so the n-th slot of the run is slot 1 + n.
    const Graph graph("0" + std::string(24, '1') + std::string(263, '0'));

    for (int run = 1; run <= 12; ++run)
        EXPECT_EQ(graph.Slot(1 + run), kYellow) << run;
    // After the twelfth slot the green falls by 30 a slot (210, 180, 150, 120, 90) and stays at
    // red's 80 from the eighteenth slot on.
    EXPECT_EQ(graph.Slot(1 + 13), QColor(240, 210, 80));
    EXPECT_EQ(graph.Slot(1 + 14), QColor(240, 180, 80));
    EXPECT_EQ(graph.Slot(1 + 17), QColor(240, 90, 80));
    for (int run = 18; run <= 24; ++run)
        EXPECT_EQ(graph.Slot(1 + run), kGraphRed) << run;
    EXPECT_EQ(graph.Slot(26), kGrey);
}

TEST(GraphOfActive, APauseResetsTheColour) {
    // 14 active slots, one idle slot, then 13 active: the second run covers slots 16 to 28.
    const Graph graph(std::string(14, '1') + "0" + std::string(13, '1') + std::string(260, '0'));

    EXPECT_EQ(graph.Slot(14), QColor(240, 180, 80));
    EXPECT_EQ(graph.Slot(15), kGrey);
    EXPECT_EQ(graph.Slot(16), kYellow);
    // Slot 27 is the second run's twelfth slot, still yellow; slot 28 is its thirteenth and takes
    // the first step.
    EXPECT_EQ(graph.Slot(27), kYellow);
    EXPECT_EQ(graph.Slot(28), QColor(240, 210, 80));
}

TEST(GraphOfActive, ARunOverMidnightContinuesIntoTheNextDaysGraph) {
    const Graph evening(std::string(276, '0') + std::string(12, '1'));
    EXPECT_EQ(evening.Slot(288), kYellow);
    // Painting the evening left ActiveRunSeconds at the 12-slot run. Passing it on makes the
    // morning's slot 1 the run's thirteenth slot and slot 2 its fourteenth.
    const Graph morning(std::string(2, '1') + std::string(286, '0'), ActiveRunSeconds);
    EXPECT_EQ(morning.Slot(1), QColor(240, 210, 80));
    EXPECT_EQ(morning.Slot(2), QColor(240, 180, 80));

    // This day ends on an idle slot, so no run is carried over and the next day starts yellow.
    const Graph endsIdle(std::string(287, '1') + "0");
    const Graph next(std::string(2, '1') + std::string(286, '0'), ActiveRunSeconds);
    EXPECT_EQ(next.Slot(1), kYellow);
}

TEST(GraphOfActive, AnyCharacterButOneIsAnIdleSlot) {
    // The 'x' at slot 14 counts as idle and breaks the run, so slot 15 starts a new one.
    const Graph graph(std::string(13, '1') + "x" + std::string(274, '1'));

    EXPECT_EQ(graph.Slot(14), kGrey);
    EXPECT_EQ(graph.Slot(15), kYellow);
}

TEST(GraphOfActive, HoursAreMarkedUnderTheirEndsWithTheirNumbers) {
    const Graph graph(std::string(288, '0'));
    // Each mark starts 3 pixels below the graph and is two pixels tall.
    const int markTop = graph.GraphHeight() + 3;

    for (int slot = 1; slot <= 288; ++slot)
        ASSERT_EQ(graph.Slot(slot), kGrey) << slot;
    for (int hour = 1; hour <= 24; ++hour) {
        // Hour h ends with slot 12h, whose first pixel is x = 24h - 1; hour 24 is marked at x =
        // 575.
        const int x = 24 * hour - 1;
        EXPECT_EQ(graph.At(x, markTop), Qt::black) << hour;
        EXPECT_EQ(graph.At(x, markTop + 1), Qt::black) << hour;
        // The number's ink is centred on the mark.
        int left = kWidth, right = -1;
        // Searches 10 pixels on each side, from the mark down to the box's bottom, and skips the
        // mark's own two pixels, so only the number's extent is measured.
        for (int y = markTop; y < kBoxHeight; ++y) {
            for (int dx = -10; dx <= 10; ++dx) {
                if (x + dx < kWidth && IsDark(graph.At(x + dx, y)) &&
                    !(dx == 0 && y < markTop + 2)) {
                    left = std::min(left, x + dx);
                    right = std::max(right, x + dx);
                }
            }
        }
        ASSERT_LE(left, right) << "no number under hour " << hour;
        EXPECT_NEAR((left + right) / 2.0, x, 2.5) << hour;
    }
    // No mark inside an hour.
    EXPECT_FALSE(IsDark(graph.At(11, markTop)));
    EXPECT_FALSE(IsDark(graph.At(11, markTop + 1)));
}

} // namespace
} // namespace console
