#pragma once

#include "console/core/ConsolePrompts.h"
#include "platform/ipc/WindowMessages.h"

// The console's work that needs the database to itself asks the tray agent
// to close it first (command 3) and to open it again afterwards (command 4).
// Until then the agent keeps the console's window as its modal window and
// its database requests wait.
namespace console {

inline constexpr const char* kCloseAgentDialogsText =
    "Zamknij wszystkie otwarte okna dialogowe Vigilora (logowanie, blokowanie strony itp.)";

// True when the agent closed its database, or when no agent answers (none
// holds it; the client starts one first). While the agent refuses because
// one of its dialogs is open, asks the parent to close it: Retry asks the
// agent again, anything else gives false.
bool LockAgent(platform::ipc::HWND consoleWindow, IConsolePrompts& prompts);
// Command 4, whatever the answer; always true.
bool UnlockAgent();

} // namespace console
