#pragma once

#include <QColor>

namespace console {

// The console's theme colour by number (6 grid and cell background, 7 grid
// lines, 8 highlighted row, 11 dialog background, 15 highlight, 18
// highlighted text), from the application's palette, which the skin sets.
QColor SkinColor(int Index);

} // namespace console
