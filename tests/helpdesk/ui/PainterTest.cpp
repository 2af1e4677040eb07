// The text painter, checked on the pixels it draws: wrapping, the gap after
// a closing brace, colours, sizes on one bottom line and styles.
#include "helpdesk/ui/TOPisak.h"
#include "tests/common/ShownMessageBoxes.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

using Texts = std::vector<std::string>;

class Painter : public ::testing::Test {
protected:
    // The text drawn by a painter of this width on white.
    QImage Draw(const std::string& text, int width = 400, int height = 120) {
        helpdesk::TOPisak painter;
        QFont font("DejaVu Sans");
        font.setPixelSize(16);
        painter.setFont(font);
        painter.resize(width, height);
        painter.UstawTekst(text);
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        painter.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    static bool Ink(QRgb pixel) { return qGray(pixel) < 160; }
    // Columns that hold ink, in order.
    static std::vector<bool> InkColumns(const QImage& image) {
        std::vector<bool> columns(static_cast<std::size_t>(image.width()), false);
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (Ink(image.pixel(x, y)))
                    columns[static_cast<std::size_t>(x)] = true;
        return columns;
    }
    // The widest run of blank columns between the first and the last ink.
    static int WidestGap(const QImage& image) {
        auto columns = InkColumns(image);
        int widest = 0, run = 0;
        bool seen = false;
        for (bool ink : columns) {
            if (ink) {
                if (seen)
                    widest = std::max(widest, run);
                seen = true;
                run = 0;
            } else {
                ++run;
            }
        }
        return widest;
    }
    static int InkBottom(const QImage& image, int fromX, int toX) {
        int bottom = -1;
        for (int x = fromX; x < toX; ++x)
            for (int y = 0; y < image.height(); ++y)
                if (Ink(image.pixel(x, y)))
                    bottom = std::max(bottom, y);
        return bottom;
    }
    static int InkTop(const QImage& image, int fromX, int toX) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = fromX; x < toX; ++x)
                if (Ink(image.pixel(x, y)))
                    return y;
        return -1;
    }

    testing_support::ShownMessageBoxes boxes_;
};

TEST_F(Painter, WordsWrapToTheWidth) {
    helpdesk::TOPisak painter;
    QFont font("DejaVu Sans");
    font.setPixelSize(16);
    painter.setFont(font);
    struct Case {
        int width;
        std::string text;
        int lines;
    } cases[] = {{400, "ala ma kota", 1}, {10, "ala ma kota", 3}, {400, "ala\nma\rkota", 1}};
    for (const auto& c : cases) {
        painter.resize(c.width, 100);
        painter.UstawTekst(c.text);
        int height = painter.WysokoscTekstu();
        EXPECT_EQ(painter.LineCount(), c.lines) << c.text << " in " << c.width;
        int lineHeight = static_cast<int>(std::nearbyint(QFontMetrics(font).height() * 0.81));
        EXPECT_EQ(height, c.lines * static_cast<int>(std::nearbyint(lineHeight * 1.21)));
    }
    painter.UstawTekst("");
    EXPECT_EQ(painter.WysokoscTekstu(), 0);
    EXPECT_TRUE(boxes_.Texts.empty());
}

TEST_F(Painter, ThreeNarrowLinesStandBelowEachOther) {
    QImage image = Draw("ala ma kota", 10, 200);
    std::vector<int> rowsWithInk;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = Ink(image.pixel(x, y));
        if (ink && (rowsWithInk.empty() || rowsWithInk.back() != y - 1))
            rowsWithInk.push_back(y);
        if (ink && !rowsWithInk.empty() && rowsWithInk.back() == y - 1)
            rowsWithInk.back() = y;
    }
    EXPECT_EQ(rowsWithInk.size(), 3u) << "three separate lines of ink";
}

TEST_F(Painter, AClosingBraceLeavesNoGapAndASpaceBeforeItDoes) {
    int joined = WidestGap(Draw("{#b}Uwaga{#ub} tekst"));
    int apart = WidestGap(Draw("{#b}Uwaga {#ub}tekst"));
    EXPECT_GT(apart, joined + 2) << joined << " / " << apart;
    // Bold is wider than regular.
    auto inkWidth = [](const QImage& image) {
        auto columns = InkColumns(image);
        int first = -1, last = -1;
        for (int x = 0; x < static_cast<int>(columns.size()); ++x)
            if (columns[static_cast<std::size_t>(x)]) {
                if (first < 0)
                    first = x;
                last = x;
            }
        return last - first;
    };
    EXPECT_GT(inkWidth(Draw("{#b}Uwaga")), inkWidth(Draw("Uwaga")));
}

TEST_F(Painter, ColoursByNameInAnyCase) {
    auto inkColour = [&](const std::string& text) {
        QImage image = Draw(text);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 100)
                    return QColor(image.pixel(x, y));
        return QColor();
    };
    for (const char* text : {"{#color:RED}MMMM", "{#COLOR:red}MMMM"}) {
        QColor c = inkColour(text);
        EXPECT_GT(c.red(), 200) << text;
        EXPECT_LT(c.green(), 60) << text;
    }
    EXPECT_TRUE(boxes_.Texts.empty());
    QColor maroon = inkColour("{#color:zielony}MMMM");
    EXPECT_NEAR(maroon.red(), 128, 30);
    EXPECT_LT(maroon.green(), 40);
    ASSERT_FALSE(boxes_.Texts.empty());
    EXPECT_EQ(boxes_.Texts[0], "TOPisak.DajKolor => podany nieznany kolor: zielony");
}

TEST_F(Painter, ABiggerSizeRaisesTheLineAndSmallWordsStandOnItsBottom) {
    QImage image = Draw("{#size:40}Duze {#size:12}male", 400);
    auto columns = InkColumns(image);
    // The two words: the first ink run ends the big word.
    int split = 0;
    while (split < image.width() && !columns[static_cast<std::size_t>(split)])
        ++split;
    int gapStart = split;
    for (int run = 0; gapStart < image.width() && run < 6; ++gapStart)
        run = columns[static_cast<std::size_t>(gapStart)] ? 0 : run + 1;
    int bigHeight = InkBottom(image, 0, gapStart) - InkTop(image, 0, gapStart);
    int smallHeight =
        InkBottom(image, gapStart, image.width()) - InkTop(image, gapStart, image.width());
    EXPECT_GT(bigHeight, 25);
    EXPECT_LT(smallHeight, 12);
    EXPECT_NEAR(InkBottom(image, gapStart, image.width()), InkBottom(image, 0, gapStart), 3);
}

TEST_F(Painter, StylesReplaceOrRemoveOneStyle) {
    EXPECT_EQ(Draw("{#b}{#i}Tekst"), Draw("{#i}Tekst"));
    EXPECT_EQ(Draw("{#b}{#ub}Tekst"), Draw("Tekst"));
    EXPECT_NE(Draw("{#b}Tekst"), Draw("Tekst"));
    EXPECT_EQ(Draw("{#b}{#plain}Tekst"), Draw("Tekst"));
}

TEST_F(Painter, EmptyTextDrawsNothingAndALoneHashIsReported) {
    QImage blank(400, 120, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(Draw(""), blank);
    boxes_.Texts.clear();
    Draw("#");
    ASSERT_GE(boxes_.Texts.size(), 2u);
    EXPECT_EQ(boxes_.Texts[0], "U:Tekst O:TOrganizatorTekstu.DajWyraz => Błędne parametry "
                               "wejściowe,  nie ma wyrazu nr:1");
    EXPECT_EQ(boxes_.Texts[1], "TOPisak.WykonajRozkaz => Nie rozpoznany rozkaz: ");
}

} // namespace
