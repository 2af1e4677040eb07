#pragma once

#include "platform/db/Table.h"

#include <cstdint>
#include <string>

// One row of the two activity logs, as the week's summaries read them.
namespace console {

// A row of table nettime: a child's minutes and activity graph of one day.
struct TDBTimeLog {
    std::int32_t user_id = 0;
    std::int32_t date = 0;
    std::int32_t minutes = 0;
    std::string graph;

    // Reads the table's current row by field name.
    void ReadFrom(platform::db::Table& table);
};

// The parts of a row of table sitelog (one logged request) that the
// summaries count.
struct TDBSiteLog {
    std::int32_t user_id = 0;
    std::int32_t date = 0;
    std::string site;
    std::string category;
    bool forbiden = false;
    bool checked = false;

    void ReadFrom(platform::db::Table& table);
};

} // namespace console
