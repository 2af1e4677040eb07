#include "console/core/ui/PasswordEdit.h"

#include <QLineEdit>

namespace console {

void MakePasswordEdit(QLineEdit& Edit) {
    Edit.setEchoMode(QLineEdit::Password);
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
