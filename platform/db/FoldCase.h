#pragma once

#include <string_view>

struct sqlite3;

// The collation of case-insensitive String fields: UTF-8 text compared code
// point by code point after folding the capitals of ASCII, Latin-1 and
// Latin Extended-A (every letter of Windows-1250, Polish included) to their
// small letters. Every connection registers it before its first statement.
namespace platform::db::detail {

inline constexpr const char* kFoldCaseCollation = "FOLDCASE";

// <0, 0 or >0 as a sorts before, equal to or after b.
int CompareFoldedCase(std::string_view a, std::string_view b);
void RegisterFoldCase(sqlite3* db);

} // namespace platform::db::detail
