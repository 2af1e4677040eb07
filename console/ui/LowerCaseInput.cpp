#include "console/ui/LowerCaseInput.h"

#include <QLineEdit>

namespace console {

void SetLowerCaseInput(QLineEdit& Edit) {
    QObject::connect(&Edit, &QLineEdit::textEdited, &Edit, [&Edit](const QString& Text) {
        const QString lower = Text.toLower();
        if (lower == Text)
            return;
        const int cursor = Edit.cursorPosition();
        Edit.setText(lower);
        Edit.setCursorPosition(cursor);
    });
}

} // namespace console
