#pragma once

#include "platform/db/Table.h"

#include <functional>
#include <optional>
#include <string>

// The parent's login and the forgotten-password road. A parent who forgot
// the password asks for an unlock code: a random handle (22 lower-case hex
// digits) kept in damagepass until a login. Its emergency password is a
// digest of the handle keyed with the installation's root-only key, so it is
// stored nowhere, and neither the code nor any number of codes tells
// anything of the key or of a password. The maker's side (vigilor-unlock,
// run by root) turns a code into its emergency password.
namespace console {

inline constexpr const char* kUnlockCodeKeyName = "UnlockCodeKey";
inline constexpr const char* kEmergencyPasswordReminder =
    "Nie zapomnij zmienić hasła w opcjach programu - hasło awaryjne nie \r\nbędzie działało przy "
    "następnym uruchomieniu programu.";

inline constexpr const char* kFirstRunRefusedCaption = "Vigilor";
inline constexpr const char* kFirstRunRefusedText =
    "Konto rodzica może utworzyć tylko administrator komputera (root lub członek grupy sudo).\n"
    "Poproś administratora, aby uruchomił program Vigilor i utworzył konto rodzica.";

enum class TLoginMatch { lmNone, lmPassword, lmEmergency };

// Whether the user of the session (the one who asked the service for the
// console) may create the first parent's account: an administrator of the
// machine only, so that no child becomes the parent by coming first.
bool MayCreateParentAccount();

// The installation's key of unlock codes; throws std::runtime_error when
// the setup made none.
std::string UnlockCodeKey();

// Checks typed against the current row of table user (open for writing):
// its password, or the emergency password of its pending unlock code. Any
// match clears the pending code, so an emergency password opens the console
// once.
// unlockKey is asked for only while an emergency password is pending.
TLoginMatch CheckPassword(platform::db::Table& user, const std::string& typed,
                          const std::function<std::string()>& unlockKey);

// The pending unlock code of the current row, or a new one stored there. A
// pending code is given again, so a request of anyone at the login dialog
// never takes away a code the parent is about to use.
std::string RequestUnlockCode(platform::db::Table& user);

// A new unlock code (random; nothing pending is changed).
std::string NewUnlockCode();

// The emergency password of an unlock code under the key; nullopt for a
// text that is no unlock code.
std::optional<std::string> EmergencyPasswordOf(const std::string& unlockCode,
                                               const std::string& unlockKey);

} // namespace console
