#pragma once

#include "platform/db/Connection.h"

#include <string>

namespace platform::db::detail {

// Checks one table (its rows through the table and through every index) and
// rebuilds it from the rows that can still be read when anything fails; an
// intact table gets its indexes rebuilt. Takes the database-wide lock
// exclusively: fails with ErrorCode::Locked while another process has the
// database open.
void Repair(Connection& connection, const std::string& tableName);

} // namespace platform::db::detail
