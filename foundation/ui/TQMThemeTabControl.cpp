#include "foundation/ui/TQMThemeTabControl.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <algorithm>

namespace foundation::ui {

namespace {

bool Vertical(QTabBar::Shape Shape) {
    switch (Shape) {
    case QTabBar::RoundedWest:
    case QTabBar::RoundedEast:
    case QTabBar::TriangularWest:
    case QTabBar::TriangularEast:
        return true;
    default:
        return false;
    }
}

} // namespace

TQMThemeTabControl::TQMThemeTabControl(QWidget* Parent) : QTabBar(Parent) {
    setMouseTracking(true);
    setDrawBase(false);
    setExpanding(false);
}

void TQMThemeTabControl::SetOwnerDraw(bool Value) {
    FOwnerDraw = Value;
    update();
}

int TQMThemeTabControl::TabIndexAt(int X, int Y) const {
    return tabAt(QPoint(X, Y));
}

bool TQMThemeTabControl::IsLastTab(int Index) const {
    return count() == Index + 1;
}

bool TQMThemeTabControl::HasSkin() const {
    for (const QWidget* widget = this; widget != nullptr; widget = widget->parentWidget()) {
        if (!widget->styleSheet().isEmpty())
            return true;
    }
    return qApp != nullptr && !qApp->styleSheet().isEmpty();
}

void TQMThemeTabControl::SetMinTabHeight(int Value) {
    FMinTabHeight = Value;
    updateGeometry();
    update();
}

QSize TQMThemeTabControl::tabSizeHint(int Index) const {
    QSize size = QTabBar::tabSizeHint(Index);
    if (Vertical(shape()))
        size.setWidth(std::max(size.width(), FMinTabHeight));
    else
        size.setHeight(std::max(size.height(), FMinTabHeight));
    if (OnMeasureTabWidth) {
        int width = Vertical(shape()) ? size.height() : size.width();
        OnMeasureTabWidth(const_cast<TQMThemeTabControl&>(*this), Index, width);
        if (Vertical(shape()))
            size.setHeight(width);
        else
            size.setWidth(width);
    }
    return size;
}

void TQMThemeTabControl::mouseMoveEvent(QMouseEvent* Event) {
    const int hot = tabAt(Event->position().toPoint());
    if (hot != FHotTab) {
        FHotTab = hot;
        update();
    }
    QTabBar::mouseMoveEvent(Event);
}

void TQMThemeTabControl::leaveEvent(QEvent* Event) {
    FHotTab = -1;
    update();
    QTabBar::leaveEvent(Event);
}

void TQMThemeTabControl::paintEvent(QPaintEvent* Event) {
    if (!FOwnerDraw) {
        QTabBar::paintEvent(Event);
        return;
    }
    QPainter canvas(this);
    // The current tab last, so its shape overlaps its neighbours.
    for (int i = 0; i < count(); ++i) {
        if (i != currentIndex())
            DrawTab(canvas, i);
    }
    if (currentIndex() >= 0)
        DrawTab(canvas, currentIndex());
}

// After the picture, the room left is cut to the tab's own thickness from
// the strip's outer edge: a tab lower than the tallest one draws no content
// in the part it only borrows from it.
QRect TQMThemeTabControl::ContentRect(int Index, const QRect& TabRect) const {
    QRect content = TabRect;
    const QIcon icon = tabIcon(Index);
    if (!icon.isNull()) {
        if (Vertical(shape()))
            content.setTop(content.top() + iconSize().height());
        else
            content.setLeft(content.left() + iconSize().width());
    }
    const QSize own = tabSizeHint(Index);
    switch (shape()) {
    case QTabBar::RoundedSouth:
    case QTabBar::TriangularSouth:
        content.setTop(std::max(content.top(), TabRect.bottom() - own.height() + 1));
        break;
    case QTabBar::RoundedWest:
    case QTabBar::TriangularWest:
        content.setRight(std::min(content.right(), TabRect.left() + own.width() - 1));
        break;
    case QTabBar::RoundedEast:
    case QTabBar::TriangularEast:
        content.setLeft(std::max(content.left(), TabRect.right() - own.width() + 1));
        break;
    default:
        content.setBottom(std::min(content.bottom(), TabRect.top() + own.height() - 1));
        break;
    }
    return content;
}

void TQMThemeTabControl::DrawTab(QPainter& Canvas, int Index) {
    QStyleOptionTab option;
    initStyleOption(&option, Index);
    // Selected before hot: the current tab under the pointer stays selected.
    const bool hot = Index == FHotTab && Index != currentIndex();
    if (hot)
        option.state |= QStyle::State_MouseOver;
    else
        option.state &= ~QStyle::State_MouseOver;
    const bool skinned = HasSkin();
    // The skin draws the background; the caption is left to the owner.
    option.text.clear();
    style()->drawControl(QStyle::CE_TabBarTabShape, &option, &Canvas, this);
    const QRect tabRect = option.rect;
    if (!Vertical(shape()) && tabRect.width() <= 7)
        return;
    QRect content = ContentRect(Index, tabRect);
    if (!option.icon.isNull()) {
        const QRect iconRect(tabRect.topLeft(), iconSize());
        option.icon.paint(&Canvas, iconRect);
    }
    if (!OnDrawTab)
        return;
    const bool flag = skinned ? hot : Index == currentIndex();
    if (skinned)
        content.adjust(2, 3, -2, -3);
    Canvas.save();
    OnDrawTab(*this, Canvas, Index, content, flag);
    Canvas.restore();
}

} // namespace foundation::ui
