#pragma once

#include "platform/db/Connection.h"
#include "platform/db/TableDef.h"

#include <string>

// How a table's definition is written into and read back from SQL.
namespace platform::db::detail {

// Column declaration of a field ("VARCHAR(50) NOT NULL DEFAULT ''" ...).
std::string ColumnDeclaration(const FieldDef& field);
FieldDef FieldFromColumn(const std::string& tableName, const std::string& name,
                         const std::string& declaredType, bool primaryKey);
// SQL name of a named index of a table: "<table>$<name>"; the primary
// index (no name) is "<table>$".
std::string SqlIndexName(const std::string& tableName, const std::string& indexName);
// Whether the primary index is the AutoInc field itself (the table's order).
bool PrimaryIsRowOrder(const TableDef& def, const IndexDef& index);

bool TableExists(Connection& connection, const std::string& tableName);
// The definition as stored; throws NoSuchTable.
TableDef ReadDefinition(Connection& connection, const std::string& tableName);
// CREATE TABLE under `sqlName` with the fields of `def`, in the attached
// database `schema` when one is named.
void CreateTableSql(Connection& connection, const TableDef& def, const std::string& sqlName,
                    const std::string& schema = {});
void CreateIndexes(Connection& connection, const TableDef& def, const std::string& schema = {});
// The next AutoInc value of a table continues after `sequence` at least, in
// the attached database `schema` when one is named.
void KeepSequence(Connection& connection, const std::string& tableName, std::int64_t sequence,
                  const std::string& schema = {});

} // namespace platform::db::detail
