#pragma once

#include "platform/db/Database.h"

#include <string>
#include <string_view>

// The parent's new password from the options: typed twice, blanks around it
// ignored, small letters only (the login box takes small letters only), at
// least 5 characters.
namespace console {

enum class TNewPasswordCheck { npAccepted, npEmpty, npTooShort, npDifferent };

inline constexpr const char* kPasswordEmpty = "Hasło nie zostało wpisane.";
inline constexpr const char* kPasswordTooShort = "Hasło musi mieć przynajmniej 5 znaków.";
inline constexpr const char* kPasswordsDiffer = "Hasła nie są identyczne, wpisz je jeszcze raz.";
inline constexpr const char* kPasswordChanged =
    "Hasło dostępu do programu Vigilor zostało zmienione.";

// Checks the two typed texts (UTF-8); accepted: Password is the text to
// store, trimmed and in small letters. Characters are counted as the
// system's code page holds them, so a Polish letter is one.
TNewPasswordCheck CheckNewPassword(std::string_view Pass1, std::string_view Pass2,
                                   std::string& Password);
// The warning of a refusal ("" for npAccepted).
const char* NewPasswordMessage(TNewPasswordCheck Check);

// Stores the hash of Password in the first parent row of table user and
// flushes it; inside an open transaction it lasts only if that commits.
// Internal error ZRT115 when there is no parent.
void ChangeParentPassword(platform::db::Database& Database, const std::string& Password);

} // namespace console
