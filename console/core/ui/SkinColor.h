#pragma once

#include <QColor>

namespace console {

// The console's theme colour by number (6 grid and cell background, 7 grid
// lines, 8 highlighted row, 11 dialog background, 15 highlight, 18
// highlighted text): the data module's while it runs, else the
// application's palette.
QColor SkinColor(int Index);

} // namespace console
