#pragma once

class QLineEdit;

namespace console {

// The edit turns what is typed into lower case, as the console's password
// edits do: passwords are typed and stored in lower case.
void SetLowerCaseInput(QLineEdit& Edit);

} // namespace console
