#pragma once

#include <string>
#include <vector>

namespace foundation {

// Appends the installation's files: every file under InstallDir (subfolders
// included, by name within a folder, a folder's files before its subfolders;
// nothing when InstallDir is unknown), then the system libraries and the
// service program in SystemFolder(), whether or not they exist.
void ProgramFileList(std::vector<std::string>& List);

// The agent's starts of its neighbours: the console, waiting until it is idle
// for input, and the updater's hidden run ("/tray"), not waiting. False when
// the program could not be started.
bool StartConsole();
bool StartUpdaterTray();

} // namespace foundation
