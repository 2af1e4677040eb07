#pragma once

#include "platform/db/Database.h"

#include <cstdint>

namespace console {

enum TDatabaseState : std::uint8_t {
    dbsIntact = 0,    // table user exists and has damagepass
    dbsNew = 1,       // no table user, sitelog empty: a fresh installation
    dbsOldFormat = 2, // table user without damagepass
    dbsDamaged = 3,   // no table user while sitelog holds rows
};

// Decides the state of the database at the console's start. Engine failures
// (a missing or unreadable file, a missing sitelog) raise DatabaseError.
TDatabaseState DatabaseState(platform::db::Database& database);

} // namespace console
