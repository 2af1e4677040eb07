#pragma once

#include "platform/db/Table.h"

#include <cstdint>
#include <string>

// Helpers of the console's datasets: the id field of a table, and opening a
// table again on the record it stood on.
namespace foundation {

// The one field whose name begins with "id_" (case-sensitive); "" when there
// is none. A second such field raises foundation::Exception "Dataset <table>
// has more than one id field!".
void GetIDFieldName(platform::db::Table& DataSet, std::string& Name);
// The id field's value in the current record; internal error ZRT31 when the
// table has no id field.
std::int32_t GetIDValue(platform::db::Table& DataSet);
// Closes and opens the table (same access) and goes back to the record it
// stood on, when that record is still there.
void ReopenDataSet(platform::db::Table& DataSet);
// Reads the table again (changes of other programs become visible), staying
// on the current record.
void RefreshDataSet(platform::db::Table& DataSet);

} // namespace foundation
