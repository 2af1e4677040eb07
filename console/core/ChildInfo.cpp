#include "console/core/ChildInfo.h"

#include "foundation/core/SharedBlock.h"
#include "foundation/core/StrUtils.h"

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

namespace {

bool IsParent(platform::db::Table& user) {
    return user.FieldByName("parent").AsBoolean();
}

void ReplaceChildRows(platform::db::Database& database,
                      const std::vector<TChildInfoRec>& children) {
    platform::db::Table user(database, "user", platform::db::Access::ReadWrite);
    user.First();
    while (!user.Eof()) {
        if (IsParent(user))
            user.Next();
        else
            user.Delete();
    }
    for (const TChildInfoRec& child : children) {
        user.Append();
        WriteChildInfo(child, user);
        user.Post();
    }
}

} // namespace

void ReplaceChildProfiles(platform::db::Database& database,
                          const std::vector<TChildInfoRec>& children) {
    platform::db::RunInTransaction(database, [&] { ReplaceChildRows(database, children); });
}

void ResetChildProfiles(platform::db::Database& database) {
    TChildInfoRec child;
    DefaultChildInfo(child);
    ReplaceChildProfiles(database, {child});
}

void CheckNoDefaultUser(platform::db::Database& database, IConsolePrompts& prompts) {
    platform::db::Table user(database, "user", platform::db::Access::ReadOnly);
    for (user.First(); !user.Eof(); user.Next()) {
        if (user.FieldByName("password").AsString().empty()) {
            prompts.MessageDlg(kOneDefaultUserText, TMsgDlgType::mtWarning, mbOK | mbHelp, 0);
            throw EAbort();
        }
    }
}

bool LocateParent(platform::db::Table& user) {
    for (user.First(); !user.Eof(); user.Next())
        if (IsParent(user))
            return true;
    return false;
}

bool UserExists(platform::db::Database& database, std::int32_t id) {
    platform::db::Table user(database, "user", platform::db::Access::ReadOnly);
    return user.FindKey({platform::db::Value(id)});
}

int ChildCount(platform::db::Database& database) {
    platform::db::Table user(database, "user", platform::db::Access::ReadOnly);
    int children = 0;
    user.ForEach([&] { children += IsParent(user) ? 0 : 1; });
    return children;
}

std::optional<SingleChild> DetectSingleChild(platform::db::Database& database) {
    if (!database.TableExists("user"))
        return std::nullopt;
    SingleChild result;
    result.oneChildMode = ChildCount(database) < 2;
    if (!result.oneChildMode)
        return result;
    platform::db::Table user(database, "user", platform::db::Access::ReadOnly);
    for (user.First(); !user.Eof(); user.Next())
        if (!IsParent(user))
            result.childId = user.FieldByName("id_user").AsInteger();
    return result;
}

void DeactivateWarnings(platform::db::Database& database, std::int32_t childId) {
    database.ExecSQL("UPDATE sitelog SET checked = 1 WHERE (user_id = ?) AND (forbiden = 1)",
                     {platform::db::Value(childId)});
}

std::string NewEmergencyPassword() {
    std::string code;
    foundation::RandomCode(true, 3, 3, code, '-');
    return code;
}

} // namespace console
