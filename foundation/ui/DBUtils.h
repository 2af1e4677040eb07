#pragma once

// A table's id field, its value, and reopening or refreshing a table on the
// same record. The id field is the one field whose name begins with "id_"
// (case-sensitive).

#include <string>

namespace platform::db {
class Table;
}

namespace foundation::ui {

// "" when the table has no id field; a second one raises foundation::Exception
// "Dataset <table> has more than one id field!".
std::string GetIDFieldName(const platform::db::Table& DataSet);

// The id of the current record; a table without an id field raises internal
// error ZRT31.
int GetIDValue(platform::db::Table& DataSet);

// Closes and opens the table again on the same record (by its record
// number) unless it is then empty.
void ReopenDataSet(platform::db::Table& DataSet);

// Every dataset here is a table of the database engine: its own refresh.
void RefreshDataSet(platform::db::Table& DataSet);

} // namespace foundation::ui
