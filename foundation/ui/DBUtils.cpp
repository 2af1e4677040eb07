#include "foundation/ui/DBUtils.h"

#include "foundation/core/Exception.h"
#include "foundation/core/InternalError.h"
#include "platform/db/Table.h"

namespace foundation::ui {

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

int GetIDValue(platform::db::Table& DataSet) {
    const std::string name = GetIDFieldName(DataSet);
    if (name.empty())
        RaiseInternalError("ZRT31", "W datasecie \"" + DataSet.TableName() + "\" brak pola ID!");
    return DataSet.FieldByName(name).AsInteger();
}

void ReopenDataSet(platform::db::Table& DataSet) {
    const int bookmark = DataSet.RecNo();
    const auto access =
        DataSet.ReadOnly() ? platform::db::Access::ReadOnly : platform::db::Access::ReadWrite;
    const bool exclusive = DataSet.Exclusive();
    DataSet.Close();
    DataSet.Open(access, exclusive);
    if (!DataSet.IsEmpty() && bookmark > 0)
        DataSet.GoTo(bookmark);
}

void RefreshDataSet(platform::db::Table& DataSet) {
    DataSet.Refresh();
}

} // namespace foundation::ui
