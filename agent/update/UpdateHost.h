#pragma once

#include <functional>
#include <mutex>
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
    // DatabaseLock: re-entrant on the agent's thread.
    std::recursive_mutex* databaseLock = nullptr;
    // UpdatesDir: "<agent folder>/Updates/", with the trailing separator.
    std::string updatesDir;
    // The install folder with the trailing separator ("%appdir%", the
    // parameter of the update helper programs, the bound of every target).
    std::string installDir;
};

} // namespace agent
