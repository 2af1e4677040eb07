#pragma once

#include "console/core/ConsoleDatabase.h"
#include "console/core/ConsolePrompts.h"
#include "platform/ipc/WindowMessages.h"

#include <string>

// The repair of the whole database on the parent's request, with the
// progress window of the console.
namespace console {

inline constexpr const char* kRepairQuestionText =
    "Naprawianie bazy danych może potrwać kilka minut. Czy kontynuować?";
inline constexpr const char* kRepairTitle = "Naprawianie bazy danych.";
inline constexpr const char* kRepairDoneText = "Naprawa bazy danych zakończyła się pomyślnie.";

// The progress window as the repair drives it (TfrmVigilorProgress in the
// console; a recorder in tests). kind: 0 title only, 1 one bar, 2 two bars.
// An empty title leaves the shown one.
class IProgressDisplay {
public:
    virtual ~IProgressDisplay() = default;
    virtual void ShowProgress(const std::string& title, int kind) = 0;
    virtual void SetProgress(const std::string& title, double fraction) = 0;
    virtual void SetTotalProgress(const std::string& title, double fraction) = 0;
    virtual void HideProgress() = 0;
    virtual bool IsProgressShown() const = 0;
};

// Asks first; then, with the agent's database closed (LockAgent), repairs
// every table the dictionary names, the first bar following the table and
// the second the tables done. Whatever happens the agent gets its database
// back, the console's tables are opened again and the window goes; a
// failure then reaches the caller without the success message. A table's
// repair keeps every readable row: its file is rebuilt beside the old one
// and takes its place only when whole.
void RepairDatabase(ConsoleDatabase& database, IConsolePrompts& prompts, IProgressDisplay& progress,
                    platform::ipc::HWND consoleWindow);

// The repair-progress event: the first bar at percentDone / 100 while the
// window is shown.
void RepairProgress(IProgressDisplay& progress, int percentDone);

} // namespace console
