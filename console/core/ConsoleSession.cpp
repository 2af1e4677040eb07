#include "console/core/ConsoleSession.h"

#include "console/core/ChildInfo.h"
#include "foundation/core/AgentChannel.h"
#include "foundation/core/DateTime.h"

namespace console {

bool LoginAtStart(const foundation::SharedBlock* block, bool& parentByAgent,
                  const std::function<bool()>& login) {
    if (block != nullptr && block->FIsParent) {
        parentByAgent = true;
        return true;
    }
    return login();
}

std::string RestoreUserQuestion(const std::string& agentUserName) {
    return "Przed uruchomieniem programu zalogowanym użytkownikiem był(a) " + agentUserName +
           ", czy przywrócić go teraz?";
}

std::int32_t UserToRestore(platform::db::Database& database, const AgentUser& agentUser,
                           std::int32_t agentCurrentUser, IConsolePrompts& prompts) {
    if (!agentUser.known || !UserExists(database, agentUser.id))
        return -1;
    const TModalResult answer = prompts.MessageDlg(RestoreUserQuestion(agentUser.name),
                                                   TMsgDlgType::mtConfirmation, mbYes | mbNo, 0);
    return answer == mrYes ? agentUser.id : agentCurrentUser;
}

int PurgeOldSiteLog(platform::db::Database& database, std::int32_t today) {
    return database.ExecSQL("DELETE FROM sitelog WHERE date < ?",
                            {platform::db::Value(today - kSiteLogDays)});
}

void CloseConsoleSession(platform::db::Database& database, const AgentUser& agentUser,
                         bool parentByAgent, IConsolePrompts& prompts, std::int32_t today) {
    const foundation::SharedBlock* block = foundation::Shared();
    const std::int32_t current = block != nullptr ? block->FUserId : -1;
    const std::int32_t restore = UserToRestore(database, agentUser, current, prompts);
    if (!parentByAgent)
        foundation::PostAgentCommand(restore, false);
    PurgeOldSiteLog(database, today);
}

} // namespace console
