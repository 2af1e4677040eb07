#pragma once

#include "foundation/core/DateTime.h"
#include "platform/db/Database.h"

#include <string>
#include <vector>

// The history of database updates: the rows of table version, as the
// updates wrote them.
namespace console {

struct TVersionRow {
    bool Success = false;
    std::string Num;
    foundation::TDateTime Date = 0;
    std::string Log;

    bool operator==(const TVersionRow&) const = default;
};

// Every row of table version in the table's order.
std::vector<TVersionRow> LoadVersionHistory(platform::db::Database& Database);

} // namespace console
