#include "foundation/core/DBUtils.h"

#include "foundation/core/Exception.h"
#include "foundation/core/InternalError.h"

namespace foundation {

std::string GetIDFieldName(const platform::db::Table& DataSet) {
    std::string name;
    for (const auto& field : DataSet.Definition().fields) {
        if (field.name.rfind("id_", 0) != 0)
            continue;
        if (!name.empty())
            throw Exception("Dataset " + DataSet.TableName() + " has more than one id field!");
        name = field.name;
    }
    return name;
}

std::int32_t GetIDValue(platform::db::Table& DataSet) {
    const std::string name = GetIDFieldName(DataSet);
    if (name.empty())
        RaiseInternalError("ZRT31", "W datasecie \"" + DataSet.TableName() + "\" brak pola ID!");
    return DataSet.FieldByName(name).AsInteger();
}

void ReopenDataSet(platform::db::Table& DataSet) {
    const std::int64_t bookmark = DataSet.Bookmark();
    const auto access =
        DataSet.ReadOnly() ? platform::db::Access::ReadOnly : platform::db::Access::ReadWrite;
    const bool exclusive = DataSet.Exclusive();
    DataSet.Close();
    DataSet.Open(access, exclusive);
    if (!DataSet.IsEmpty())
        DataSet.GotoBookmark(bookmark);
}

void RefreshDataSet(platform::db::Table& DataSet) {
    DataSet.Refresh();
}

} // namespace foundation
