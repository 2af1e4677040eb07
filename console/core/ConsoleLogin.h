#pragma once

#include "foundation/core/Settings.h"

#include <cstdint>
#include <string>

// Who is logged in to the console, and who was logged in through the tray
// agent before.
namespace console {

struct TUser {
    std::string Name;
    std::int32_t Id = -1; // id_user; -1: nobody

    bool operator==(const TUser&) const = default;
};

// The user the agent had logged in when the console's login succeeded
// (the application object's FAgentUserKnown, FAgentUserName, FAgentUserId);
// the main window offers at its close to log that user in again.
struct AgentUser {
    bool known = false;
    std::string name;
    std::int32_t id = 0;

    bool operator==(const AgentUser&) const = default;
};

// Records a successful console login: the name becomes the settings' last
// console user (saved), the user CurrentUser; a user logged in through the
// agent is remembered in agentUser; then the agent is told to log the
// console's user in (acSetUser, posted; the agent is started without its
// login form when none answers), so a parent at the console is not filtered.
void SetConsoleUser(const TUser& user, foundation::TSettings& settings, TUser& currentUser,
                    AgentUser& agentUser);

} // namespace console
