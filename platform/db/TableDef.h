#pragma once

#include <string>
#include <vector>

namespace platform::db {

enum class FieldType {
    AutoInc, // integer key the database assigns; at most one per table
    String,  // text of at most `size` characters (UTF-8)
    Integer, // 32-bit integer
    Boolean,
    DateTime, // days since 30 December 1899 as a double
    Float,
    Memo, // text blob
    Blob, // binary blob
};

struct FieldDef {
    std::string name;
    FieldType type = FieldType::String;
    int size = 0; // characters; String only
    // String only: compared, ordered and indexed without regard to letter
    // case (Latin letters with their accents), so a unique index on it
    // refuses "Help" beside "help".
    bool caseInsensitive = false;

    bool operator==(const FieldDef&) const = default;
};

// An index without a name is the primary index (at most one per table). A
// primary index on the AutoInc field is the table's own order and costs
// nothing; any other is unique.
struct IndexDef {
    std::string name;
    std::vector<std::string> fields;
    bool unique = false;

    bool IsPrimary() const { return name.empty(); }
    bool operator==(const IndexDef&) const = default;
};

struct TableDef {
    std::string name;
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;

    const FieldDef* FindField(const std::string& fieldName) const;
    const IndexDef* FindIndex(const std::string& indexName) const;
};

} // namespace platform::db
