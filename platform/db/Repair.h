#pragma once

#include "platform/db/Connection.h"
#include "platform/db/Database.h"

#include <string>

namespace platform::db::detail {

// Checks one table (its rows through the table and through every index, and
// the engine's check of the file, run once while the file stays unchanged).
// An intact table is left as it is. A damaged one is rebuilt with
// every row that can still be read: the file is written anew (every table
// copied, damaged pages left behind) and replaces the old one; the tables
// open on the connection are opened again. Takes the database-wide lock
// exclusively: fails with ErrorCode::Locked while another process has the
// database open.
// progress (may be empty) hears 0 at the start, the check's end and 100.
void Repair(Connection& connection, const std::string& password, const std::string& tableName,
            const RepairProgress& progress);

} // namespace platform::db::detail
