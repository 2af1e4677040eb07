#pragma once

#include "console/core/ConsolePrompts.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace console {

// One child profile: the fields of table user without parent and damagepass.
// `password` holds the stored value (a hash, or "" for no password).
struct TChildInfoRec {
    std::int32_t id_user = 0;
    std::string name;
    std::string password;
    std::string contentrestr;
    std::int32_t icon = 0;
    bool exeblocking = false;
    bool docblocking = false;
    bool timerestrictions = false;
    std::int32_t daytime = 0;
    std::int32_t weektime = 0;
    std::int32_t timebegin = 0;
    std::int32_t timeend = 0;

    bool operator==(const TChildInfoRec&) const = default;
};

// The profile of a new child (id_user untouched).
void DefaultChildInfo(TChildInfoRec& info);
// Reads the profile from the table's current row.
void ReadChildInfo(platform::db::Table& table, TChildInfoRec& info);
// Writes every field but id_user into the current row, which must be in
// Append or Edit state; the caller posts.
void WriteChildInfo(const TChildInfoRec& info, platform::db::Table& table);

// A profile as one object: a new one has the defaults of a new child.
class TDBUserObj {
public:
    TDBUserObj() { DefaultChildInfo(ChildInfo); }
    void LoadFromDataSet(platform::db::Table& table) { ReadChildInfo(table, ChildInfo); }
    void SaveToDataSet(platform::db::Table& table) const { WriteChildInfo(ChildInfo, table); }

    TChildInfoRec ChildInfo;
};

inline constexpr const char* kOneDefaultUserText =
    "Tylko jedno dziecko może być \"użytkownikiem domyślnym\" i nie mieć \r\nżadnego hasła. "
    "Konieczne jest więc podanie hasła dla dodawanego \r\nprofilu dziecka.";
// Before a profile without a password is added: when a user without one
// exists already, tells the parent so and raises EAbort.
void CheckNoDefaultUser(platform::db::Database& database, IConsolePrompts& prompts);

// Replaces every child row of table user with these profiles (their ids are
// new). All or nothing: its own transaction unless the caller has one open.
void ReplaceChildProfiles(platform::db::Database& database,
                          const std::vector<TChildInfoRec>& children);
// Leaves only the parents and one new child with the defaults in table user.
void ResetChildProfiles(platform::db::Database& database);
// Moves the table to its first parent row; false (cursor at the end) when
// there is none.
bool LocateParent(platform::db::Table& user);
bool UserExists(platform::db::Database& database, std::int32_t id);
// The rows of table user that are not parents.
int ChildCount(platform::db::Database& database);

// One-child mode: table user holds at most one child, however many parents;
// childId is that child's id, -1 without one.
struct SingleChild {
    bool oneChildMode = false;
    std::int32_t childId = -1;
};
// Empty when table user does not exist yet: the caller keeps what it had.
std::optional<SingleChild> DetectSingleChild(platform::db::Database& database);

// Marks every blocked visit of the child as seen.
void DeactivateWarnings(platform::db::Database& database, std::int32_t childId);
// Nine random digits in three groups: "123-456-789".
std::string NewEmergencyPassword();

} // namespace console
