#pragma once

#include "helpdesk/core/TOrganizatorTekstu.h"

#include <QColor>
#include <QFont>
#include <QWidget>
#include <string>
#include <vector>

class QPainter;

namespace helpdesk {

// A paint box that word-wraps its text to its width and draws it, switching
// style, colour and size at commands in the text: {#b} bold, {#ub} bold
// off, {#i}/{#ui} italic, {#u}/{#uu} underline, {#color:red},
// {#size:20} (pixels) and {#plain} (the control's font again). The layout
// is made once per text; each painting runs the commands again in order.
class TOPisak : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Centrowanie READ Centrowanie WRITE setCentrowanie)

public:
    explicit TOPisak(QWidget* parent = nullptr);

    void UstawTekst(const std::string& Text);
    int WysokoscTekstu();
    bool Centrowanie() const { return centrowanie_; }
    void setCentrowanie(bool value) { centrowanie_ = value; }

    // Windows colour value (red in the low byte) of a colour name.
    static unsigned DajKolor(const std::string& Name);
    // Runs one command piece ("#color:red") on the drawing font.
    void WykonajRozkaz(const std::string& Piece);

    int LineCount() const { return static_cast<int>(lines_.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Word {
        int width;
        int height;
    };
    struct Line {
        int width;
        int height;
        int first;
        int last;
    };

    void Rysuj(QPainter& painter, const QRect& clip);
    void Layout();
    int Measure(const std::string& piece);
    int LineHeight() const;
    std::string SpaceAfter(int n) const;
    std::string Piece(int n) const { return words_.DajWyraz(n); }
    void RestoreFont();

    TOrganizatorTekstu words_;
    TOrganizatorTekstu commands_;
    std::vector<Line> lines_;
    std::vector<Word> wordList_;
    QFont canvasFont_;
    QColor canvasColor_;
    QFont savedFont_;
    QColor savedColor_;
    int totalHeight_ = 0;
    bool layoutValid_ = false;
    bool centrowanie_ = false;
    bool paintedOnce_ = false;
};

} // namespace helpdesk
