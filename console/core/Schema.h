#pragma once

#include "platform/db/TableDef.h"

#include <string>
#include <vector>

// The tables of the database in the DB folder of the installation.
namespace console {

// Table `user`, which the console creates and brings to this structure at
// every start: 14 fields, primary index on id_user.
platform::db::TableDef UserTableDef();

// The seven tables the installation ships: url, userurl, word, nettime,
// sitelog, version, appdict (in this order).
std::vector<platform::db::TableDef> ShippedTableDefs();

// Any of the eight by name; throws std::out_of_range for another name.
platform::db::TableDef TableDefByName(const std::string& tableName);

} // namespace console
