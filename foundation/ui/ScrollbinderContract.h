#pragma once

// Names of the help program's automation contract on the D-Bus session bus
// (foundation/ui/dbus/*.xml), shared by the help program and its clients.
namespace foundation::ui {

// Bus-activated help process; a client's own help process registers
// kScrollbinderService + ".Instance<client pid>_<n>" instead.
inline constexpr const char* kScrollbinderService = "pl.quillmoor.Scrollbinder";
inline constexpr const char* kScrollbinderIntf = "pl.quillmoor.Scrollbinder.IScrollbinderIntf";
inline constexpr const char* kScrollbinderCallbackEvents =
    "pl.quillmoor.Scrollbinder.IScrollbinderCallbackEvents";
inline constexpr const char* kScrollbinderIntfPath = "/ScrollbinderIntf";
inline constexpr const char* kScrollbinderCallbackPath = "/ScrollbinderCallback";
// The bus name a client hands to the help process it starts.
inline constexpr const char* kScrollbinderBusNameVariable = "SCROLLBINDER_BUS_NAME";
// The installation setting (root's only) that holds the help database's key.
inline constexpr const char* kHelpKeySetting = "HelpDatabasePassword";

} // namespace foundation::ui
