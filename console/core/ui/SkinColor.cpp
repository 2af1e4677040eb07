#include "console/core/ui/SkinColor.h"

#include <QApplication>
#include <QPalette>

namespace console {

QColor SkinColor(int Index) {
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
