/*
 * Moves the console's data to the simple interface's single child profile, and reads and writes
 * that profile's two download switches in table user. Child rows are those whose parent field is
 * false. KeepSingleChild picks the row to keep with ChildToKeep, then deletes the other child rows
 * and rewrites the kept one inside one transaction. The blocking functions use the first child row
 * in the table's order.
 */
#include "console/core/SimpleInterface.h"

#include "console/core/ChildInfo.h"
#include "platform/db/Table.h"

namespace console {

namespace {

using platform::db::Access;
using platform::db::Table;

// On true the cursor stays on the first child row, so callers read its fields straight after; on
// false it is at Eof.
bool LocateFirstChild(Table& user) {
    for (user.First(); !user.Eof(); user.Next())
        if (!user.FieldByName("parent").AsBoolean())
            return true;
    return false;
}

std::int32_t ResetToSingleChild(platform::db::Database& database, std::int32_t keep) {
    Table user(database, "user", Access::ReadWrite);
    user.First();
    // The loop relies on Delete leaving the cursor on the following row, so Next runs only for
    // rows that are kept.
    while (!user.Eof()) {
        if (!user.FieldByName("parent").AsBoolean() &&
            user.FieldByName("id_user").AsInteger() != keep)
            user.Delete();
        else
            user.Next();
    }
    // When no row has id keep, for example -1 from ChildToKeep with no child rows, a new row is
    // appended and given the default profile.
    if (user.FindKey({platform::db::Value(keep)}))
        user.Edit();
    else
        user.Append();
    TChildInfoRec child;
    DefaultChildInfo(child);
    WriteChildInfo(child, user);
    user.Post();
    // Read after Post, so an appended row reports the id it was stored with.
    return user.FieldByName("id_user").AsInteger();
}

} // namespace

std::int32_t ChildToKeep(platform::db::Database& database, const AgentUser& agentUser) {
    if (agentUser.known)
        return agentUser.id;
    Table user(database, "user", Access::ReadOnly);
    return LocateFirstChild(user) ? user.FieldByName("id_user").AsInteger() : -1;
}

std::int32_t KeepSingleChild(platform::db::Database& database, const AgentUser& agentUser) {
    // The row to keep is chosen before the transaction, by a separate read-only pass when the
    // agent user is unknown.
    const std::int32_t keep = ChildToKeep(database, agentUser);
    return platform::db::RunInTransaction(database,
                                          [&] { return ResetToSingleChild(database, keep); });
}

std::optional<TSimpleBlocking> LoadSimpleBlocking(platform::db::Database& database) {
    Table user(database, "user", Access::ReadOnly);
    if (!LocateFirstChild(user))
        return std::nullopt;
    return TSimpleBlocking{user.FieldByName("exeblocking").AsBoolean(),
                           user.FieldByName("docblocking").AsBoolean()};
}

bool SaveSimpleBlocking(platform::db::Database& database, const TSimpleBlocking& blocking) {
    Table user(database, "user", Access::ReadWrite);
    if (!LocateFirstChild(user))
        return false;
    user.Edit();
    user.FieldByName("exeblocking").SetAsBoolean(blocking.exeblocking);
    user.FieldByName("docblocking").SetAsBoolean(blocking.docblocking);
    user.Post();
    user.FlushBuffers();
    return true;
}

} // namespace console
