#pragma once

#include "platform/db/Database.h"

namespace console {

// Creates table user when it is missing (a missing database file too, in an
// existing folder) and brings it to the structure of UserTableDef(), keeping
// every row; fields it lacked (damagepass) are empty. Opens the table
// exclusive: fails with ErrorCode::Locked while anyone else has it open.
void CreateUserTable(platform::db::Database& database);

} // namespace console
