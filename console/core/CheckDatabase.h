#pragma once

#include "console/core/ConsoleDatabase.h"
#include "console/core/ConsolePrompts.h"
#include "platform/ipc/WindowMessages.h"

#include <string>

// The console's start with its database: the version it is at, and what is
// done in each state of table user (DatabaseState).
namespace console {

inline constexpr int kDamagedDatabaseHelpContext = 24;
inline constexpr const char* kDamagedDatabaseText =
    "Uwaga! Baza danych została prawdopodobnie celowo uszkodzona lub skasowana. Niezbędna jest "
    "ponowna instalacja programu. Aby uzyskać nowe - awaryjne hasło kliknij przycisk "
    "\"Zapomniałem hasła\" w oknie autoryzacji użytkownika, które wyświetli się po tym "
    "komunikacie. Awaryjne hasło pozwoli Ci zdeinstalować uszkodzony program.";
inline constexpr const char* kRecoveryParentName = "Rodzic";

// The last row of table version: its num and date (days since 30 December
// 1899). An empty table gains the first row, appVersion with date 0.
struct DatabaseVersion {
    std::string num;
    double date = 0;
};
DatabaseVersion ReadDatabaseVersion(ConsoleDatabase& database, const std::string& appVersion);

// Acts on DatabaseState: creates table user on a new installation, brings
// an old one to its structure with the agent's database closed meanwhile,
// and after damage recreates it with recovery users (the unlock key read
// then) and tells the parent.
// Raises the engine's error of a step that fails; the agent always gets its
// database back.
void CheckDatabase(ConsoleDatabase& database, IConsolePrompts& prompts,
                   platform::ipc::HWND consoleWindow);

// A parent "Rodzic" whom only an emergency password lets in, once, and one
// child with the defaults of a new profile. The parent's unlock code is
// pending from the start ("Zapomniałem hasła" shows it); its emergency
// password is stored nowhere (ParentLogin.h).
void CreateRecoveryUsers(ConsoleDatabase& database);

} // namespace console
