#include "platform/db/Structure.h"

#include "platform/db/FoldCase.h"

#include <algorithm>
#include <sqlite3.h>

namespace platform::db::detail {

namespace {

// CreateTableSql calls this before any SQL runs. It rejects a table with no fields, one with more
// than one AutoInc field, and one with an index naming a field the table lacks.
void CheckDefinition(const TableDef& def) {
    auto autoIncs = std::count_if(def.fields.begin(), def.fields.end(),
                                  [](const FieldDef& f) { return f.type == FieldType::AutoInc; });
    if (def.fields.empty() || autoIncs > 1)
        throw DatabaseError(ErrorCode::InvalidValue, def.name,
                            "Table \"" + def.name + "\": needs fields and at most one AutoInc");
    for (const auto& index : def.indexes) {
        for (const auto& field : index.fields) {
            if (!def.FindField(field))
                throw DatabaseError(ErrorCode::NoSuchField, def.name,
                                    "Table \"" + def.name + "\": index \"" + index.name +
                                        "\" names the unknown field \"" + field + "\"");
        }
    }
}

// Returns the declared collation of a column in the main schema. The result is empty when the
// lookup fails or reports no collation.
std::string ColumnCollation(Connection& connection, const std::string& tableName,
                            const std::string& column) {
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(connection.Handle(), "main", tableName.c_str(),
                                      column.c_str(), nullptr, &collation, nullptr, nullptr,
                                      nullptr) != SQLITE_OK ||
        !collation)
        return {};
    return collation;
}

} // namespace

// Each declaration here is one that FieldFromColumn reads back. For example, a String of size 40
// becomes "VARCHAR(40) NOT NULL DEFAULT ''" and parses back to size 40. Case-insensitivity lives
// only in the COLLATE clause, which ReadDefinition recovers through ColumnCollation.
std::string ColumnDeclaration(const FieldDef& field) {
    switch (field.type) {
    case FieldType::AutoInc:
        return "INTEGER PRIMARY KEY AUTOINCREMENT";
    case FieldType::String:
        return "VARCHAR(" + std::to_string(field.size) + ") NOT NULL DEFAULT ''" +
               (field.caseInsensitive ? std::string(" COLLATE ") + kFoldCaseCollation : "");
    case FieldType::Integer:
        return "INT";
    case FieldType::Boolean:
        return "BOOLEAN";
    case FieldType::DateTime:
        return "DATETIME";
    case FieldType::Float:
        return "FLOAT";
    case FieldType::Memo:
        return "TEXT";
    case FieldType::Blob:
        return "BLOB";
    }
    // Reached only for a value outside the listed enumerators.
    return "BLOB";
}

FieldDef FieldFromColumn(const std::string& tableName, const std::string& name,
                         const std::string& declaredType, bool primaryKey) {
    // "INTEGER" maps to AutoInc only as the primary key. Any other column declared INTEGER matches
    // nothing in the table below and throws.
    if (declaredType == "INTEGER" && primaryKey)
        return {name, FieldType::AutoInc, 0};
    if (declaredType.rfind("VARCHAR(", 0) == 0)
        return {name, FieldType::String, std::stoi(declaredType.substr(8))};
    static const std::pair<const char*, FieldType> kTypes[] = {
        {"INT", FieldType::Integer},       {"BOOLEAN", FieldType::Boolean},
        {"DATETIME", FieldType::DateTime}, {"FLOAT", FieldType::Float},
        {"TEXT", FieldType::Memo},         {"BLOB", FieldType::Blob},
    };
    for (const auto& [text, type] : kTypes) {
        if (declaredType == text)
            return {name, type, 0};
    }
    throw DatabaseError(ErrorCode::Engine, tableName,
                        "Table \"" + tableName + "\": field \"" + name +
                            "\" has the unknown type \"" + declaredType + "\"");
}

std::string SqlIndexName(const std::string& tableName, const std::string& indexName) {
    // The index name may be empty: SqlIndexName("orders", "") gives the prefix "orders$" that
    // ReadDefinition matches on.
    return tableName + "$" + indexName;
}

// This holds when the primary index is exactly one AutoInc field. The row id already orders those
// rows, so no SQL index is created or checked for it.
bool PrimaryIsRowOrder(const TableDef& def, const IndexDef& index) {
    if (!index.IsPrimary() || index.fields.size() != 1)
        return false;
    const FieldDef* field = def.FindField(index.fields[0]);
    return field && field->type == FieldType::AutoInc;
}

bool TableExists(Connection& connection, const std::string& tableName) {
    StatementRun run(
        connection.Prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", tableName));
    run->Bind(1, Value(tableName));
    return run->Step(tableName);
}

TableDef ReadDefinition(Connection& connection, const std::string& tableName) {
    if (!TableExists(connection, tableName))
        throw DatabaseError(ErrorCode::NoSuchTable, tableName,
                            "Table \"" + tableName + "\" does not exist in \"" +
                                connection.FilePath() + "\"");
    TableDef def;
    def.name = tableName;
    {
        StatementRun run(
            connection.Prepare("PRAGMA table_info(" + Quote(tableName) + ")", tableName));
        while (run->Step(tableName)) {
            def.fields.push_back(FieldFromColumn(tableName, run->Column(1).Text(),
                                                 run->Column(2).Text(),
                                                 run->ColumnInteger(5) != 0));
        }
    }
    for (auto& field : def.fields) {
        // An AutoInc field has no index of its own in the catalogue. It is recreated here as an
        // index with an empty name over that field, which CreateIndexes skips through
        // PrimaryIsRowOrder.
        if (field.type == FieldType::AutoInc)
            def.indexes.push_back({"", {field.name}, true});
        if (field.type == FieldType::String)
            field.caseInsensitive =
                ColumnCollation(connection, tableName, field.name) == kFoldCaseCollation;
    }
    std::vector<std::string> sqlNames;
    {
        StatementRun run(
            connection.Prepare("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=? "
                               "AND substr(name,1,?)=? ORDER BY rowid",
                               tableName));
        std::string prefix = SqlIndexName(tableName, "");
        run->Bind(1, Value(tableName));
        run->Bind(2, Value(static_cast<int>(prefix.size())));
        run->Bind(3, Value(prefix));
        while (run->Step(tableName))
            sqlNames.push_back(run->Column(0).Text());
    }
    for (const auto& sqlName : sqlNames) {
        IndexDef index;
        // Strips the table name and the "$", so "orders$byDate" gives "byDate".
        index.name = sqlName.substr(tableName.size() + 1);
        {
            StatementRun run(
                connection.Prepare("PRAGMA index_info(" + Quote(sqlName) + ")", tableName));
            // Column 2 of index_info is the column name; its rows come in key order.
            while (run->Step(tableName))
                index.fields.push_back(run->Column(2).Text());
        }
        {
            StatementRun run(
                connection.Prepare("PRAGMA index_list(" + Quote(tableName) + ")", tableName));
            while (run->Step(tableName)) {
                // index_list lists every index of the table. Column 1 is the index name and column
                // 2 its unique flag, so only the row for this index sets unique.
                if (run->Column(1).Text() == sqlName)
                    index.unique = run->ColumnInteger(2) != 0;
            }
        }
        def.indexes.push_back(std::move(index));
    }
    return def;
}

void CreateTableSql(Connection& connection, const TableDef& def, const std::string& sqlName,
                    const std::string& schema) {
    CheckDefinition(def);
    std::string sql =
        "CREATE TABLE " + (schema.empty() ? "" : Quote(schema) + ".") + Quote(sqlName) + " (";
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        sql += (i ? ", " : "") + Quote(def.fields[i].name) + " " + ColumnDeclaration(def.fields[i]);
    }
    connection.Exec(sql + ")", def.name);
}

void CreateIndexes(Connection& connection, const TableDef& def, const std::string& schema) {
    for (const auto& index : def.indexes) {
        if (PrimaryIsRowOrder(def, index))
            continue;
        // Primary and unique indexes both become UNIQUE. Only the index name is schema-qualified:
        // the engine puts the index's table in that same schema, so the ON clause names the table
        // bare.
        std::string sql = std::string(index.IsPrimary() || index.unique ? "CREATE UNIQUE INDEX "
                                                                        : "CREATE INDEX ") +
                          (schema.empty() ? "" : Quote(schema) + ".") +
                          Quote(SqlIndexName(def.name, index.name)) + " ON " + Quote(def.name) +
                          " (";
        for (std::size_t i = 0; i < index.fields.size(); ++i)
            sql += (i ? ", " : "") + Quote(index.fields[i]);
        connection.Exec(sql + ")", def.name);
    }
}

void KeepSequence(Connection& connection, const std::string& tableName, std::int64_t sequence,
                  const std::string& schema) {
    // The UPDATE keeps the larger of the stored and the given value, so the counter never moves
    // back. When the table has no sequence row yet, Changes() is 0 and a new row is inserted
    // instead.
    std::string sequences = (schema.empty() ? "" : Quote(schema) + ".") + "sqlite_sequence";
    {
        StatementRun run(connection.Prepare(
            "UPDATE " + sequences + " SET seq=max(seq, ?) WHERE name=?", tableName));
        run->Bind(1, Value(static_cast<long long>(sequence)));
        run->Bind(2, Value(tableName));
        run->Step(tableName);
    }
    if (connection.Changes() > 0)
        return;
    StatementRun run(
        connection.Prepare("INSERT INTO " + sequences + " (name, seq) VALUES (?, ?)", tableName));
    run->Bind(1, Value(tableName));
    run->Bind(2, Value(static_cast<long long>(sequence)));
    run->Step(tableName);
}

} // namespace platform::db::detail
