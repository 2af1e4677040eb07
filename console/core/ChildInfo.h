#pragma once

#include "platform/db/Table.h"

#include <cstdint>
#include <string>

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
};

// The profile of a new child (id_user untouched).
void DefaultChildInfo(TChildInfoRec& info);
// Reads the profile from the table's current row.
void ReadChildInfo(platform::db::Table& table, TChildInfoRec& info);
// Writes every field but id_user into the current row, which must be in
// Append or Edit state; the caller posts.
void WriteChildInfo(const TChildInfoRec& info, platform::db::Table& table);

} // namespace console
