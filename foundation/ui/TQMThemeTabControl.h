#pragma once

#include <QTabBar>
#include <functional>

// A tab strip whose owner draws the tabs' contents while the skin still draws
// their background: each tab's shape comes from the style (and the skin's
// style sheet), and where the caption would stand the owner's OnDrawTab paints
// a picture, a coloured name or a warning sign.
namespace foundation::ui {

class TQMThemeTabControl : public QTabBar {
    Q_OBJECT
public:
    // Rect: the content area of the tab, 2 pixels in from the left and right
    // and 3 from the top and bottom; Hot: the mouse pointer is over the tab
    // and it is not the current (selected) one (without a skin: the tab is
    // the current one).
    using TDrawTabEvent = std::function<void(TQMThemeTabControl& Control, QPainter& Canvas,
                                             int TabIndex, const QRect& Rect, bool Hot)>;
    using TMeasureTabWidthEvent =
        std::function<void(TQMThemeTabControl& Control, int TabIndex, int& Width)>;

    explicit TQMThemeTabControl(QWidget* Parent = nullptr);

    void SetOwnerDraw(bool Value);
    bool OwnerDraw() const { return FOwnerDraw; }
    TDrawTabEvent OnDrawTab;
    TMeasureTabWidthEvent OnMeasureTabWidth;
    // The least height of a horizontal tab (its thickness when vertical), so
    // owner-drawn pictures taller than the caption fit.
    void SetMinTabHeight(int Value);

    // The tab at a point of the control, -1 where there is none.
    int TabIndexAt(int X, int Y) const;
    // The control holds exactly Index + 1 tabs (-1 is last only without tabs).
    bool IsLastTab(int Index) const;
    // A skin is in use: a style sheet applies to the control.
    bool HasSkin() const;
    // The tab under the mouse pointer, -1 when none.
    int HotTab() const { return FHotTab; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    QSize tabSizeHint(int Index) const override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    void DrawTab(QPainter& Canvas, int Index);
    QRect ContentRect(int Index, const QRect& TabRect) const;

    bool FOwnerDraw = false;
    int FMinTabHeight = 0;
    int FHotTab = -1;
};

} // namespace foundation::ui
