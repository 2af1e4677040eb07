#include "console/core/LogRecords.h"

namespace console {

void TDBTimeLog::ReadFrom(platform::db::Table& table) {
    user_id = table.FieldByName("user_id").AsInteger();
    date = table.FieldByName("date").AsInteger();
    minutes = table.FieldByName("minutes").AsInteger();
    graph = table.FieldByName("graph").AsString();
}

void TDBSiteLog::ReadFrom(platform::db::Table& table) {
    user_id = table.FieldByName("user_id").AsInteger();
    date = table.FieldByName("date").AsInteger();
    site = table.FieldByName("site").AsString();
    category = table.FieldByName("category").AsString();
    forbiden = table.FieldByName("forbiden").AsBoolean();
    checked = table.FieldByName("checked").AsBoolean();
}

} // namespace console
