#include "console/core/ConsoleLogin.h"

#include "foundation/core/AgentChannel.h"
#include "foundation/core/SharedBlock.h"
#include "platform/codepage/Codepage.h"

namespace console {

void SetConsoleUser(const TUser& user, foundation::TSettings& settings, TUser& currentUser,
                    AgentUser& agentUser) {
    settings.Record.FLastUserName.Set(platform::ToCp1250(user.Name));
    settings.Save();
    currentUser = user;
    const foundation::SharedBlock* block = foundation::Shared();
    if (block && block->FUserId > 0)
        agentUser = {true, platform::FromCp1250(block->FUserName.Get()), block->FUserId};
    foundation::PostAgentCommand(user.Id, false);
}

} // namespace console
