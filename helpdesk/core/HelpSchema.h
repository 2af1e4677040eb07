#pragma once

#include "platform/db/TableDef.h"

#include <array>
#include <string>
#include <vector>

// The tables of a help database (".sbd"): topics, keywords and the links
// between them, the file versions and the one row of options.
namespace helpdesk {

inline constexpr const char* kTopicTable = "topic";
inline constexpr const char* kKeywordTable = "keyword";
inline constexpr const char* kKeywordTopicTable = "keyword_topic";
inline constexpr const char* kVersionTable = "version";
inline constexpr const char* kOptionTable = "option";

// The data tables in the order New empties them and Import copies them.
inline constexpr std::array<const char*, 4> kDataTables = {kTopicTable, kKeywordTable,
                                                           kVersionTable, kKeywordTopicTable};

// Editorial status of a topic: 0 to 5, plus kCommentStatusOffset while its
// comment is not blank (half the status images: the same six with a mark).
inline constexpr int kCommentStatusOffset = 6;

std::vector<platform::db::TableDef> HelpTableDefs();

// Writes a new help database with every table and the default options row;
// refuses to touch an existing file.
void CreateHelpDatabase(const std::string& path, const std::string& password);

} // namespace helpdesk
