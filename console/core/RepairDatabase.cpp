#include "console/core/RepairDatabase.h"

#include "console/core/AgentLock.h"

#include <exception>
#include <vector>

namespace console {

void RepairProgress(IProgressDisplay& progress, int percentDone) {
    if (progress.IsProgressShown())
        progress.SetProgress({}, percentDone / 100.0);
}

namespace {

void RepairEveryTable(ConsoleDatabase& database, IProgressDisplay& progress) {
    std::vector<std::string> names;
    database.DBDictionary().GetTableNames(names);
    const double count = static_cast<double>(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        database.dbMain().RepairTable(names[i],
                                      [&](int percent) { RepairProgress(progress, percent); });
        progress.SetTotalProgress({}, static_cast<double>(i) / count);
    }
}

// Ends the repair whatever happened: the agent's database, the console's
// tables, the window. The first failure among these is kept for the caller.
void FinishRepair(ConsoleDatabase& database, IProgressDisplay& progress,
                  std::exception_ptr& failure) {
    auto keep = [&](auto step) {
        try {
            step();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    keep([] { UnlockAgent(); });
    keep([&] { database.ReconnectAll(); });
    keep([&] { progress.HideProgress(); });
}

} // namespace

void RepairDatabase(ConsoleDatabase& database, IConsolePrompts& prompts, IProgressDisplay& progress,
                    platform::ipc::HWND consoleWindow) {
    if (prompts.MessageDlg(kRepairQuestionText, TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) !=
        mrYes)
        return;
    if (!LockAgent(consoleWindow, prompts))
        return;
    std::exception_ptr failure;
    try {
        progress.ShowProgress(kRepairTitle, 2);
        // Refused while a dialog's transaction is open: nothing was
        // disconnected, so nothing is reconnected.
        database.DisconnectAll();
    } catch (...) {
        UnlockAgent();
        if (progress.IsProgressShown())
            progress.HideProgress();
        throw;
    }
    try {
        RepairEveryTable(database, progress);
    } catch (...) {
        failure = std::current_exception();
    }
    FinishRepair(database, progress, failure);
    if (failure)
        std::rethrow_exception(failure);
    prompts.MessageDlg(kRepairDoneText, TMsgDlgType::mtInformation, mbOK, 0);
}

} // namespace console
