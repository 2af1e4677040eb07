#pragma once

#include "platform/db/Table.h"

#include <functional>
#include <optional>
#include <string>

// The parent's login and the forgotten-password road. A parent who forgot
// the password asks for an emergency password; the console keeps only a
// keyed digest of it in damagepass and shows it as an unlock code scrambled
// with the installation's root-only key, so whoever sees the screen cannot
// read it. The maker's side (vigilor-unlock, run by root) turns the code back.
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
// its password, or its pending emergency password. Any match clears the
// emergency password, so an emergency password opens the console once.
// unlockKey is asked for only while an emergency password is pending.
TLoginMatch CheckPassword(platform::db::Table& user, const std::string& typed,
                          const std::function<std::string()>& unlockKey);

// Makes a new emergency password for the current row (an earlier one stops
// working), stores its digest and returns its unlock code.
std::string RequestUnlockCode(platform::db::Table& user, const std::string& unlockKey);

std::string UnlockCode(const std::string& emergencyPassword, const std::string& unlockKey);
// The emergency password of an unlock code; nullopt for a text that is no
// unlock code of this key.
std::optional<std::string> EmergencyPasswordOf(const std::string& unlockCode,
                                               const std::string& unlockKey);

} // namespace console
