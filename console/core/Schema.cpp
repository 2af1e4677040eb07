#include "console/core/Schema.h"

#include <stdexcept>

namespace console {

using platform::db::FieldDef;
using platform::db::FieldType;
using platform::db::IndexDef;
using platform::db::TableDef;

namespace {

FieldDef Text(const char* name, int size) {
    return {name, FieldType::String, size};
}
FieldDef Of(const char* name, FieldType type) {
    return {name, type, 0};
}

// Hosts, paths and documents of the shipped list are kept whole; the
// parent's own list keeps the 64 characters its dialogs show.
constexpr int kAddressPartSize = 255;

TableDef Url() {
    return {"url",
            {Text("host", kAddressPartSize), Text("path", kAddressPartSize),
             Text("document", kAddressPartSize), Text("category", 1),
             Of("allow", FieldType::Boolean)},
            {{"idxHost", {"host", "path", "document"}, false}}};
}

TableDef UserUrl() {
    return {"userurl",
            {Of("id_userurl", FieldType::AutoInc), Text("host", 64), Text("path", 64),
             Text("document", 64), Text("category", 1), Of("allow", FieldType::Boolean),
             Of("send", FieldType::Boolean)},
            {{"", {"id_userurl"}, true},
             {"idxHost", {"host", "path", "document"}, false},
             {"idxAllow", {"allow"}, false}}};
}

TableDef Word() {
    return {
        "word", {Text("word", 64), Text("category", 1), Text("flag", 1)}, {{"", {"word"}, true}}};
}

TableDef NetTime() {
    // graph holds 72 digits; a longer value must survive for the readers
    // to refuse it.
    return {"nettime",
            {Of("user_id", FieldType::Integer), Of("date", FieldType::Integer),
             Of("minutes", FieldType::Integer), Text("graph", 288)},
            {{"idxUserIdDate", {"user_id", "date"}, false}, {"idx_date", {"date"}, false}}};
}

TableDef SiteLog() {
    return {"sitelog",
            {Of("id_sitelog", FieldType::AutoInc), Of("user_id", FieldType::Integer),
             Of("date", FieldType::Integer), Of("time", FieldType::DateTime), Text("site", 2048),
             Text("category", 8), Of("checked", FieldType::Boolean),
             Of("forbiden", FieldType::Boolean)},
            {{"", {"id_sitelog"}, true},
             {"idx_date", {"date"}, false},
             {"idx_datechild", {"date", "user_id"}, false},
             {"idxOnlyForbiden", {"user_id", "forbiden", "checked"}, false}}};
}

TableDef Version() {
    return {"version",
            {Text("num", 20), Of("date", FieldType::DateTime), Of("success", FieldType::Boolean),
             Of("log", FieldType::Memo)},
            {}};
}

TableDef AppDict() {
    return {"appdict",
            {Text("type", 1), Text("table", 32), Text("field", 32), Text("caption", 100),
             Text("flags", 10), Text("lookup", 64), Text("additional", 255)},
            {}};
}

} // namespace

TableDef UserTableDef() {
    return {"user",
            {Of("id_user", FieldType::AutoInc), Text("name", 50),
             // Wide enough for a salted password hash.
             Text("password", 128), Text("damagepass", 32), Of("icon", FieldType::Integer),
             Of("parent", FieldType::Boolean), Text("contentrestr", 6),
             Of("exeblocking", FieldType::Boolean), Of("docblocking", FieldType::Boolean),
             Of("timerestrictions", FieldType::Boolean), Of("daytime", FieldType::Integer),
             Of("weektime", FieldType::Integer), Of("timebegin", FieldType::Integer),
             Of("timeend", FieldType::Integer)},
            {{"", {"id_user"}, true}}};
}

std::vector<TableDef> ShippedTableDefs() {
    return {Url(), UserUrl(), Word(), NetTime(), SiteLog(), Version(), AppDict()};
}

TableDef TableDefByName(const std::string& tableName) {
    if (tableName == "user")
        return UserTableDef();
    for (auto& def : ShippedTableDefs()) {
        if (def.name == tableName)
            return def;
    }
    throw std::out_of_range("No table \"" + tableName + "\" in the schema");
}

} // namespace console
