/*
 * Linear lookups in a table definition; each returns the first match or nullptr.
 */
#include "platform/db/TableDef.h"

namespace platform::db {

// Names compare exactly, letter case included.
const FieldDef* TableDef::FindField(const std::string& fieldName) const {
    for (const auto& field : fields) {
        if (field.name == fieldName)
            return &field;
    }
    return nullptr;
}

// An empty name finds the primary index.
const IndexDef* TableDef::FindIndex(const std::string& indexName) const {
    for (const auto& index : indexes) {
        if (index.name == indexName)
            return &index;
    }
    return nullptr;
}

} // namespace platform::db
