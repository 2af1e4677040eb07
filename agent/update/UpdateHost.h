#pragma once

#include "agent/DatabaseLock.h"

#include <functional>
#include <string>

namespace platform::db {
class Database;
}

namespace agent {

// What the update routines need from the agent's data module and main window.
// The agent fills it once; the routines call back into it.
struct UpdateHost {
    // The agent's open database; called only after waitDatabaseOpen returned.
    std::function<platform::db::Database&()> database;
    // TfrmMain::WaitDatabaseOpen: returns once the database is open.
    std::function<void()> waitDatabaseOpen;
    // DatabaseLock: the agent's one thread only.
    TDatabaseLock* databaseLock = nullptr;
    // UpdatesDir: "<agent folder>/Updates/", with the trailing separator.
    std::string updatesDir;
    // The install folder with the trailing separator ("%appdir%", the
    // parameter of the update helper programs, the bound of every target).
    std::string installDir;
};

} // namespace agent
