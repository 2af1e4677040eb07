#include "console/core/ui/SkinColor.h"

#include "console/core/ui/TdmMain.h"

#include <QApplication>
#include <QPalette>

namespace console {

QColor SkinColor(int Index) {
    if (dmMain != nullptr)
        return dmMain->ThemeColor(static_cast<std::uint8_t>(Index));
    const QPalette palette = QApplication::palette();
    switch (Index) {
    case 6:
        return palette.color(QPalette::Base);
    case 7:
        return palette.color(QPalette::Mid);
    case 8:
        return palette.color(QPalette::AlternateBase);
    case 15:
        return palette.color(QPalette::Highlight);
    case 18:
        return palette.color(QPalette::HighlightedText);
    default:
        return palette.color(QPalette::Window);
    }
}

} // namespace console
