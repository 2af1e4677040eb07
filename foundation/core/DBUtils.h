#pragma once

#include "platform/db/Table.h"

#include <cstdint>
#include <string>

// Helpers of the datasets behind the windows: the id field of a table, its
// value, and reopening or refreshing a table on the record it stood on.
namespace foundation {

// The one field whose name begins with "id_" (case-sensitive); "" when there
// is none. A second such field raises foundation::Exception "Dataset <table>
// has more than one id field!".
std::string GetIDFieldName(const platform::db::Table& DataSet);
// The id field's value in the current record; internal error ZRT31 when the
// table has no id field.
std::int32_t GetIDValue(platform::db::Table& DataSet);
// Closes and opens the table (same access) and goes back to the record it
// stood on (by its bookmark, so rows other programs added before it do not
// move it), when that record is still there.
void ReopenDataSet(platform::db::Table& DataSet);
// Reads the table again (changes of other programs become visible), staying
// on the current record.
void RefreshDataSet(platform::db::Table& DataSet);

} // namespace foundation
