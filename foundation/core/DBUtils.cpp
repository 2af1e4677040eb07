#include "foundation/core/DBUtils.h"

#include "foundation/core/Exception.h"
#include "foundation/core/InternalError.h"

namespace foundation {

void GetIDFieldName(platform::db::Table& DataSet, std::string& Name) {
    Name.clear();
    for (const auto& field : DataSet.Definition().fields) {
        if (field.name.rfind("id_", 0) != 0)
            continue;
        if (!Name.empty())
            throw Exception("Dataset " + DataSet.TableName() + " has more than one id field!");
        Name = field.name;
    }
}

std::int32_t GetIDValue(platform::db::Table& DataSet) {
    std::string name;
    GetIDFieldName(DataSet, name);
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
