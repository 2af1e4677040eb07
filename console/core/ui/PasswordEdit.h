#pragma once

class QLineEdit;

namespace console {

// A box for a console password: circles for characters, and what is typed
// becomes small letters (passwords are compared in small letters).
void MakePasswordEdit(QLineEdit& Edit);

} // namespace console
