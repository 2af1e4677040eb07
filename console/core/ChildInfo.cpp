#include "console/core/ChildInfo.h"

#include "foundation/core/SharedBlock.h"

namespace console {

void DefaultChildInfo(TChildInfoRec& info) {
    info.name = "Dziecko";
    info.password.clear();
    info.contentrestr = foundation::kAllContentCategories;
    info.icon = 0;
    info.exeblocking = true;
    info.docblocking = false;
    info.timerestrictions = false;
    info.daytime = 45;
    info.weektime = 240;
    info.timebegin = 8;
    info.timeend = 22;
}

void ReadChildInfo(platform::db::Table& table, TChildInfoRec& info) {
    info.id_user = table.FieldByName("id_user").AsInteger();
    info.name = table.FieldByName("name").AsString();
    info.password = table.FieldByName("password").AsString();
    info.contentrestr = table.FieldByName("contentrestr").AsString();
    info.exeblocking = table.FieldByName("exeblocking").AsBoolean();
    info.docblocking = table.FieldByName("docblocking").AsBoolean();
    info.timerestrictions = table.FieldByName("timerestrictions").AsBoolean();
    info.daytime = table.FieldByName("daytime").AsInteger();
    info.weektime = table.FieldByName("weektime").AsInteger();
    info.timebegin = table.FieldByName("timebegin").AsInteger();
    info.timeend = table.FieldByName("timeend").AsInteger();
    info.icon = table.FieldByName("icon").AsInteger();
}

void WriteChildInfo(const TChildInfoRec& info, platform::db::Table& table) {
    table.FieldByName("name").SetAsString(info.name);
    table.FieldByName("password").SetAsString(info.password);
    table.FieldByName("contentrestr").SetAsString(info.contentrestr);
    table.FieldByName("exeblocking").SetAsBoolean(info.exeblocking);
    table.FieldByName("docblocking").SetAsBoolean(info.docblocking);
    table.FieldByName("timerestrictions").SetAsBoolean(info.timerestrictions);
    table.FieldByName("daytime").SetAsInteger(info.daytime);
    table.FieldByName("weektime").SetAsInteger(info.weektime);
    table.FieldByName("timebegin").SetAsInteger(info.timebegin);
    table.FieldByName("timeend").SetAsInteger(info.timeend);
    table.FieldByName("icon").SetAsInteger(info.icon);
}

} // namespace console
