#include "console/core/CreateUserTable.h"

#include "console/core/Schema.h"
#include "platform/db/Table.h"

namespace console {

void CreateUserTable(platform::db::Database& database) {
    database.Connect(true);
    const platform::db::TableDef def = UserTableDef();
    if (!database.TableExists(def.name))
        database.CreateTable(def);
    // Held exclusive so nobody reads the table while its structure changes.
    platform::db::Table guard(database, def.name, platform::db::Access::ReadWrite, true);
    database.RestructureTable(def);
}

} // namespace console
