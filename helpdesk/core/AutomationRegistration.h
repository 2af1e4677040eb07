#pragma once

#include <string>

// The help program's automation server on the D-Bus session bus: its
// registration is one session service file that tells the bus which
// program serves the name.
namespace helpdesk {

inline constexpr const char* kAutomationServiceName = "pl.quillmoor.Scrollbinder";

// <system root>/usr/share/dbus-1/services/pl.quillmoor.Scrollbinder.service
std::string AutomationServiceFile();

// Writes the service file (replacing it whole) for ProgramPath, started with
// "-AUTOMATION"; needs write access to the folder. Throws
// std::runtime_error naming the file on failure.
void RegisterAutomationServer(const std::string& ProgramPath);
// Removes the file; false when there was none.
bool UnregisterAutomationServer();

} // namespace helpdesk
