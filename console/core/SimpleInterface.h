#pragma once

#include "console/core/ConsoleLogin.h"
#include "platform/db/Database.h"

#include <cstdint>
#include <optional>

// The simple interface's data: one child profile, whose two download
// switches the parent sets on the main window.
namespace console {

inline constexpr const char* kSwitchToSimpleWarning =
    "Uwaga! Ustawienia dotyczące restrykcji oraz wszelkie dane o profilach dzieci \r\nzostaną "
    "utracone. Czy kontynuować? ";

// The child the simple interface keeps: the user logged in through the agent
// at the console's login when known, else the first child row; -1 for none.
std::int32_t ChildToKeep(platform::db::Database& database, const AgentUser& agentUser);

// Deletes every other child profile and writes the default profile into the
// kept one (appended when that row does not exist), so it keeps its id and
// its logs. All or nothing. Returns the kept row's id.
std::int32_t KeepSingleChild(platform::db::Database& database, const AgentUser& agentUser);

struct TSimpleBlocking {
    bool exeblocking = true;
    bool docblocking = false;

    bool operator==(const TSimpleBlocking&) const = default;
};

// The first child row's download switches; nothing without a child row.
std::optional<TSimpleBlocking> LoadSimpleBlocking(platform::db::Database& database);
// Writes them into the first child row and flushes; false (nothing
// written) without a child row.
bool SaveSimpleBlocking(platform::db::Database& database, const TSimpleBlocking& blocking);

} // namespace console
