#include "console/ui/LowerCaseInput.h"

#include "foundation/ui/FoldedInput.h"

#include <QLineEdit>

namespace console {

void SetLowerCaseInput(QLineEdit& Edit) {
    foundation::ui::KeepFoldedInput(Edit, [](const QString& Text) { return Text.toLower(); });
}

} // namespace console
