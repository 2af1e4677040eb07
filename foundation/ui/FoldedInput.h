#pragma once

#include <QString>
#include <functional>

class QLineEdit;

namespace foundation::ui {

// The edit turns what is typed into Fold of it (lower case, the case an
// address is looked up in) as it is typed; the caret stays where it was.
void KeepFoldedInput(QLineEdit& Edit, std::function<QString(const QString&)> Fold);

} // namespace foundation::ui
