// The owner-drawn tab strip: what its owner is given to draw, under a skin
// (a style sheet) and without one, and the two queries.
#include "foundation/ui/TQMThemeTabControl.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <gtest/gtest.h>
#include <map>

namespace foundation::ui {
namespace {

const char* const kSkin = "QTabBar::tab { background: #c8d8e8; border: 1px solid #405060; "
                          "padding: 6px 12px; } QTabBar::tab:selected { background: #e8f0f8; }";

struct Drawn {
    QRect rect;
    bool hot = false;
};

class ThemeTabs : public ::testing::Test {
protected:
    void SetUp() override {
        tabs_.addTab(QStringLiteral("Ala"));
        tabs_.addTab(QStringLiteral("Olek"));
        tabs_.addTab(QStringLiteral("AC"));
        tabs_.OnDrawTab = [this](TQMThemeTabControl&, QPainter& canvas, int index,
                                 const QRect& rect, bool hot) {
            drawn_[index] = {rect, hot};
            canvas.fillRect(rect, QColor(255, 0, 0));
        };
    }
    QImage Paint() {
        drawn_.clear();
        tabs_.resize(tabs_.sizeHint().width() + 40, tabs_.sizeHint().height());
        return tabs_.grab().toImage();
    }
    void MoveMouseTo(const QPoint& point) {
        QMouseEvent move(QEvent::MouseMove, point, tabs_.mapToGlobal(point), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&tabs_, &move);
    }

    TQMThemeTabControl tabs_;
    std::map<int, Drawn> drawn_;
};

TEST_F(ThemeTabs, NotOwnerDrawnItLooksLikeThePlatformsTabs) {
    tabs_.setStyleSheet(kSkin);
    QTabBar plain;
    plain.setDrawBase(false);
    plain.setExpanding(false);
    plain.setStyleSheet(kSkin);
    for (int i = 0; i < tabs_.count(); ++i)
        plain.addTab(tabs_.tabText(i));
    const QImage image = Paint();
    plain.resize(tabs_.size());

    EXPECT_TRUE(drawn_.empty());
    EXPECT_EQ(image, plain.grab().toImage());
}

TEST_F(ThemeTabs, UnderASkinTheOwnerGetsTheContentAreaLessTwoAndThreePixels) {
    tabs_.setStyleSheet(kSkin);
    tabs_.SetOwnerDraw(true);
    const QImage image = Paint();

    ASSERT_EQ(drawn_.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const QRect expected = tabs_.tabRect(i).adjusted(2, 3, -2, -3);
        EXPECT_EQ(drawn_[i].rect, expected) << i;
        EXPECT_EQ(drawn_[i].rect.width(), tabs_.tabRect(i).width() - 4);
        EXPECT_EQ(drawn_[i].rect.height(), tabs_.tabRect(i).height() - 6);
        EXPECT_FALSE(drawn_[i].hot) << i;
        EXPECT_EQ(image.pixelColor(expected.center()), QColor(255, 0, 0)) << i;
        // The skin's background still shows around the owner's area.
        EXPECT_NE(image.pixelColor(tabs_.tabRect(i).center().x(), tabs_.tabRect(i).top() + 2),
                  QColor(255, 0, 0))
            << i;
    }
}

// A tab lower than its neighbours (one has a tall picture) gives its owner
// only its own height, measured from the strip's outer edge.
TEST_F(ThemeTabs, TheOwnersAreaIsCutToTheTabsOwnHeightFromTheOuterEdge) {
    tabs_.setStyleSheet(kSkin);
    tabs_.SetOwnerDraw(true);
    for (const QTabBar::Shape shape : {QTabBar::RoundedNorth, QTabBar::RoundedSouth}) {
        SCOPED_TRACE(int(shape));
        tabs_.setShape(shape);
        tabs_.setTabIcon(1, QIcon());
        Paint();
        const int own = tabs_.tabRect(0).height();
        QPixmap picture(40, 40);
        picture.fill(Qt::blue);
        tabs_.setIconSize(picture.size());
        tabs_.setTabIcon(1, QIcon(picture));
        Paint();
        ASSERT_EQ(drawn_.size(), 3u);
        const QRect tall = tabs_.tabRect(1);
        EXPECT_EQ(drawn_[1].rect.height(), tall.height() - 6);
        for (int i : {0, 2}) {
            const QRect tab = tabs_.tabRect(i);
            ASSERT_LT(own, tab.height()) << i;
            QRect expected = tab;
            if (shape == QTabBar::RoundedNorth)
                expected.setHeight(own);
            else
                expected.setTop(tab.bottom() - own + 1);
            EXPECT_EQ(drawn_[i].rect, expected.adjusted(2, 3, -2, -3)) << i;
        }
    }
}

TEST_F(ThemeTabs, TheHotFlagFollowsTheMousePointerUnderASkin) {
    tabs_.setStyleSheet(kSkin);
    tabs_.SetOwnerDraw(true);
    Paint();
    MoveMouseTo(tabs_.tabRect(1).center());
    Paint();

    EXPECT_EQ(tabs_.HotTab(), 1);
    EXPECT_FALSE(drawn_[0].hot);
    EXPECT_TRUE(drawn_[1].hot);
    EXPECT_FALSE(drawn_[2].hot);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tabs_, &leave);
    Paint();
    EXPECT_FALSE(drawn_[1].hot);
}

// The current tab is drawn selected, also under the pointer: neither the
// flag nor the skin's hover look reach it.
TEST_F(ThemeTabs, TheCurrentTabUnderThePointerStaysSelected) {
    const QString hoverSkin =
        QString::fromLatin1(kSkin) + QStringLiteral(" QTabBar::tab:hover { background: #ff00ff; }");
    tabs_.setStyleSheet(hoverSkin);
    tabs_.SetOwnerDraw(true);
    tabs_.setCurrentIndex(1);
    struct Case {
        int pointerOver;
        int hot; // -1: none
    };
    for (const Case& c : {Case{1, -1}, Case{0, 0}, Case{2, 2}}) {
        MoveMouseTo(tabs_.tabRect(c.pointerOver).center());
        const QImage image = Paint();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(drawn_[i].hot, i == c.hot) << "over " << c.pointerOver << ", tab " << i;
            const QColor edge =
                image.pixelColor(tabs_.tabRect(i).center().x(), tabs_.tabRect(i).top() + 2);
            EXPECT_EQ(edge == QColor(0xff, 0x00, 0xff), i == c.hot)
                << "over " << c.pointerOver << ", tab " << i;
        }
    }
}

TEST_F(ThemeTabs, WithoutASkinTheOwnerGetsTheWholeTabAndTheCurrentFlag) {
    tabs_.SetOwnerDraw(true);
    tabs_.setCurrentIndex(2);
    Paint();

    ASSERT_EQ(drawn_.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(drawn_[i].rect, tabs_.tabRect(i)) << i;
        EXPECT_EQ(drawn_[i].hot, i == 2) << i;
    }
}

TEST_F(ThemeTabs, OwnerDrawnWithoutAHandlerDrawsNoCaption) {
    tabs_.setStyleSheet(kSkin);
    tabs_.OnDrawTab = nullptr;
    tabs_.setTabText(0, QStringLiteral("WWWWWWWW"));
    const QImage captioned = Paint();
    tabs_.SetOwnerDraw(true);
    const QImage bare = Paint();

    const QRect tab = tabs_.tabRect(0).adjusted(4, 4, -4, -4);
    int dark = 0;
    for (int y = tab.top(); y <= tab.bottom(); ++y)
        for (int x = tab.left(); x <= tab.right(); ++x)
            dark += bare.pixelColor(x, y).lightness() < 100;
    EXPECT_EQ(dark, 0);
    EXPECT_NE(captioned, bare);
}

TEST_F(ThemeTabs, TheOwnerMeasuresEachTabsWidth) {
    tabs_.OnMeasureTabWidth = [](TQMThemeTabControl&, int index, int& width) {
        width = index == 2 ? 90 : 150 + index;
    };
    Paint();

    EXPECT_EQ(tabs_.tabRect(0).width(), 150);
    EXPECT_EQ(tabs_.tabRect(1).width(), 151);
    EXPECT_EQ(tabs_.tabRect(2).width(), 90);
}

TEST_F(ThemeTabs, TabIndexAtAndIsLastTab) {
    Paint();
    const QRect second = tabs_.tabRect(1);

    EXPECT_EQ(tabs_.TabIndexAt(second.center().x(), second.center().y()), 1);
    EXPECT_EQ(tabs_.TabIndexAt(tabs_.width() - 5, second.center().y()), -1);
    EXPECT_TRUE(tabs_.IsLastTab(2));
    EXPECT_FALSE(tabs_.IsLastTab(1));
    EXPECT_FALSE(tabs_.IsLastTab(-1));
    TQMThemeTabControl empty;
    EXPECT_TRUE(empty.IsLastTab(-1));
    EXPECT_FALSE(empty.IsLastTab(0));
}

} // namespace
} // namespace foundation::ui
