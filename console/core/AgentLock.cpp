#include "console/core/AgentLock.h"

#include "foundation/core/AgentChannel.h"

namespace console {

bool LockAgent(platform::ipc::HWND consoleWindow, IConsolePrompts& prompts) {
    while (true) {
        if (!foundation::SendAgentCommand(foundation::acReleaseDatabase,
                                          static_cast<std::int32_t>(consoleWindow)))
            return true;
        if (foundation::Shared()->FResult == 1)
            return true;
        if (prompts.MessageDlg(kCloseAgentDialogsText, TMsgDlgType::mtWarning, mbAbort | mbRetry,
                               0) != mrRetry)
            return false;
    }
}

bool UnlockAgent() {
    foundation::SendAgentCommand(foundation::acReopenDatabase, 0);
    return true;
}

} // namespace console
