#include "helpdesk/core/SmallRoutines.h"

#include "helpdesk/core/RoutineTrace.h"
#include "platform/db/Table.h"

namespace helpdesk {

bool CzyZaczynaSie(const std::string& Text, const std::string& Prefix) {
    TraceRoutine("Tekstowe", "CzyZaczynaSie");
    return Text.starts_with(Prefix);
}

char LastChar(const std::string& Text) {
    TraceRoutine("Tekstowe", "LastChar");
    return Text.empty() ? '\0' : Text.back();
}

void DeleteLastChar(std::string& Text) {
    TraceRoutine("Tekstowe", "DeleteLastChar");
    if (!Text.empty())
        Text.pop_back();
}

void DataSetFieldToList(platform::db::Table& DataSet, const std::string& FieldName,
                        std::vector<std::string>& List) {
    int current = DataSet.RecNo();
    try {
        for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
            List.push_back(DataSet.FieldByName(FieldName).AsString());
    } catch (...) {
        if (current > 0)
            DataSet.GoTo(current);
        throw;
    }
    if (current > 0)
        DataSet.GoTo(current);
}

} // namespace helpdesk
