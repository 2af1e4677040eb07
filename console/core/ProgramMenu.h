#pragma once

#include <string>

// What the console's menus start outside the console: the updater's window
// and the maker's home page in the desktop's browser.
namespace console {

// The updater of the console's folder (with its trailing separator) with
// "/gui"; waits until it is idle for input. False when it could not start.
bool CheckUpdate(const std::string& appDir);

// The home page (installation setting "HomePage"); empty when unset.
std::string HomePageAddress();
// Opens the home page with the desktop's opener (xdg-open); false when no
// address is set or nothing could be started.
bool OpenHomeSite();

} // namespace console
