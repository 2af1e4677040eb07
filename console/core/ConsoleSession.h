#pragma once

#include "console/core/ConsoleLogin.h"
#include "console/core/ConsolePrompts.h"
#include "foundation/core/SharedBlock.h"
#include "platform/db/Database.h"

#include <cstdint>
#include <functional>
#include <string>

// The console's start and end as the tray agent sees them: a parent already
// logged in through the agent needs no console login, and at the close the
// agent gets back the user it had before the console's own login.
namespace console {

// The days of visits the close keeps besides today.
inline constexpr std::int32_t kSiteLogDays = 90;

// LoginAtStart's decision: with a parent logged in through the agent
// (the block's FIsParent) parentByAgent is set and no login runs; otherwise
// login() runs (the welcome form or the parent login). False when the
// console must end.
bool LoginAtStart(const foundation::SharedBlock* block, bool& parentByAgent,
                  const std::function<bool()>& login);

// The question of the close about the user the agent had before.
std::string RestoreUserQuestion(const std::string& agentUserName);

// The user the agent gets at the close. -1 (the agent chooses) unless a
// user was logged in through the agent at the console's login and still
// exists; then the parent is asked: Yes gives that user, No the agent's
// current one (agentCurrentUser, the block's FUserId).
std::int32_t UserToRestore(platform::db::Database& database, const AgentUser& agentUser,
                           std::int32_t agentCurrentUser, IConsolePrompts& prompts);

// Deletes the visits dated before today - 90; returns how many.
int PurgeOldSiteLog(platform::db::Database& database, std::int32_t today);

// The close: unless the parent came by the agent, acSetUser is posted with
// UserToRestore (an agent that is not running is started without its login
// window); then the visit log is trimmed to 90 days.
void CloseConsoleSession(platform::db::Database& database, const AgentUser& agentUser,
                         bool parentByAgent, IConsolePrompts& prompts, std::int32_t today);

} // namespace console
