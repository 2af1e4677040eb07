#include "foundation/ui/FoldedInput.h"

#include <QLineEdit>

namespace foundation::ui {

void KeepFoldedInput(QLineEdit& Edit, std::function<QString(const QString&)> Fold) {
    QObject::connect(&Edit, &QLineEdit::textEdited, &Edit,
                     [&Edit, Fold = std::move(Fold)](const QString& Text) {
                         const QString folded = Fold(Text);
                         if (folded == Text)
                             return;
                         const int cursor = Edit.cursorPosition();
                         Edit.setText(folded);
                         Edit.setCursorPosition(cursor);
                     });
}

} // namespace foundation::ui
