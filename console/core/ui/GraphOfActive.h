#pragma once

#include <QColor>
#include <QRect>
#include <string>

class QPainter;

// One day's activity graph: 288 two-pixel columns, one per five-minute slot,
// coloured by how long the child had been on line without a pause, with the
// hours marked below. A full day is 577 pixels wide.
namespace console {

// Seconds of the current unbroken run of active slots. It lasts from one
// graph to the next: a graph that begins with active slots continues the run
// of the one painted before it; only an inactive slot resets it.
extern int ActiveRunSeconds;

class TGraphOfActiveClass {
public:
    // The canvas's font is the box's font; BoxHeight its height.
    TGraphOfActiveClass(QPainter& Canvas, int BoxHeight, std::string Slots);

    void Paint();
    // The colour of a slot ('1' active), moving ActiveRunSeconds on.
    static QColor SlotColor(char Slot);
    int GraphHeight() const { return FGraphHeight; }

private:
    void PaintColumns(int First, int Count, const QColor& Color);
    void PaintHourMarks();

    QPainter& FCanvas;
    std::string FData;
    int FGraphHeight;
};

// Paints the slots ('0' and '1', normally the 288 of a stored graph expanded
// by Hex64ToBinary) into a box of that height, with the canvas's font.
void PaintGraphOfActive(QPainter& Canvas, int BoxHeight, const std::string& Slots);

} // namespace console
