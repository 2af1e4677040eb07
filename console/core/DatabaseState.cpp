#include "console/core/DatabaseState.h"

#include "platform/db/Table.h"

namespace console {

TDatabaseState DatabaseState(platform::db::Database& database) {
    if (database.TableExists("user")) {
        platform::db::Table user(database, "user", platform::db::Access::ReadOnly);
        bool hasDamagePass = user.HasField("damagepass");
        user.Close();
        return hasDamagePass ? dbsIntact : dbsOldFormat;
    }
    return database.TableRecordCount("sitelog") != 0 ? dbsDamaged : dbsNew;
}

} // namespace console
