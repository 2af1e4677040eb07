/*
 * Copies every row of table version, opened read-only, into a vector in the order ForEach visits
 * them: success, number, date and log.
 */
#include "console/core/VersionHistory.h"

#include "platform/db/Table.h"

namespace console {

std::vector<TVersionRow> LoadVersionHistory(platform::db::Database& Database) {
    platform::db::Table version(Database, "version", platform::db::Access::ReadOnly);
    std::vector<TVersionRow> rows;
    version.ForEach([&] {
        rows.push_back(
            {version.FieldByName("success").AsBoolean(), version.FieldByName("num").AsString(),
             version.FieldByName("date").AsDateTime(), version.FieldByName("log").AsString()});
    });
    return rows;
}

} // namespace console
