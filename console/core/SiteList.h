#pragma once

#include "platform/db/Database.h"

#include <cstdint>
#include <string>
#include <vector>

// The requests a child made, from table sitelog, as the visited-sites list
// shows them: all requests of one day, or the blocked requests not yet marked
// seen of every day.
namespace console {

struct TSiteRow {
    std::int32_t LogID = 0; // id_sitelog
    std::int32_t Date = 0;  // day number
    double Time = 0;        // date-time of the request
    std::string Url;        // the first 255 characters of the address
    std::string Category;
    bool Checked = false;
    bool Forbiden = false;

    // The warning picture: 2 blocked and marked seen, 0 blocked and not
    // seen, -1 (no picture) not blocked.
    int Warning() const;
};

struct TSiteList {
    // Sorted by Time.
    std::vector<TSiteRow> Rows;
    // The row to make current: the last blocked, unseen request in index
    // order, else the first row; -1 when the list is empty.
    int Current = -1;
};

// Day 0 selects the child's blocked requests not marked seen, of every day.
TSiteList LoadSites(platform::db::Database& Database, std::int32_t ChildId, std::int32_t Day);

// Marks every blocked request of the rows as seen (or not seen), in the rows
// and in table sitelog; requests that were not blocked stay as they were.
void SetChecked(platform::db::Database& Database, std::vector<TSiteRow>& Rows, bool Value);

} // namespace console
