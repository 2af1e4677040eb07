#pragma once

#include "platform/db/Connection.h"

#include <string>

namespace platform::db::detail {

// Checks one table (its rows through the table and through every index).
// An intact table gets its indexes rebuilt. A damaged one is rebuilt with
// every row that can still be read: the file is written anew (every table
// copied, damaged pages left behind) and replaces the old one; the tables
// open on the connection are opened again. Takes the database-wide lock
// exclusively: fails with ErrorCode::Locked while another process has the
// database open.
void Repair(Connection& connection, const std::string& password, const std::string& tableName);

} // namespace platform::db::detail
