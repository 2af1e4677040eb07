#include "console/core/OptionsStage.h"

#include "foundation/core/StrUtils.h"
#include "platform/db/Connection.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace console {
namespace {

using platform::db::Value;
using platform::db::detail::Quote;

// The address lists, the parent's password and the update history.
const char* const kStagedTables[] = {"userurl", "user", "version"};

std::string RandomKey() {
    std::string key;
    foundation::RandomCode(false, 4, 8, key, '-');
    return key;
}

std::string PrivateFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vigilor-options-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("Cannot create a folder for the options dialog's copy");
    return pattern;
}

std::string ColumnList(const std::vector<std::string>& Columns) {
    std::string list = "rowid";
    for (const std::string& column : Columns)
        list += ", " + Quote(column);
    return list;
}

std::string Placeholders(std::size_t Count) {
    std::string list;
    for (std::size_t i = 0; i < Count; ++i)
        list += list.empty() ? "?" : ", ?";
    return list;
}

// Record number -> the other columns, as the query gives them.
std::map<std::int64_t, std::vector<Value>> RowsOf(const platform::db::QueryResult& Result) {
    std::map<std::int64_t, std::vector<Value>> rows;
    for (const auto& row : Result.rows)
        rows[row[0].Integer()] = std::vector<Value>(row.begin() + 1, row.end());
    return rows;
}

std::vector<Value> WithRecordNumber(std::int64_t RecordNumber, const std::vector<Value>& Row) {
    std::vector<Value> values;
    values.reserve(Row.size() + 1);
    values.emplace_back(RecordNumber);
    values.insert(values.end(), Row.begin(), Row.end());
    return values;
}

} // namespace

TOptionsStage::TOptionsStage(platform::db::Database& Database)
    : database_(Database), folder_(PrivateFolder()) {
    try {
        // A random key needs no stretching: keyed as a single-file database.
        staged_ = std::make_unique<platform::db::Database>(
            platform::db::Database::SingleFile{folder_ + "/options.db"}, RandomKey());
        staged_->Connect(true);
        staged_->StartTransaction();
        for (const char* name : kStagedTables)
            tables_.push_back(Copy(name));
        staged_->Commit(false);
    } catch (...) {
        staged_.reset();
        std::filesystem::remove_all(folder_);
        throw;
    }
}

TOptionsStage::~TOptionsStage() {
    staged_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

TOptionsStage::TStagedTable TOptionsStage::Copy(const std::string& TableName) {
    const platform::db::TableDef def = database_.ReadTableDef(TableName);
    staged_->CreateTable(def);
    TStagedTable table{TableName, {}, {}, {}};
    for (const auto& field : def.fields) {
        if (field.type != platform::db::FieldType::AutoInc)
            table.given.push_back(table.columns.size());
        table.columns.push_back(field.name);
    }
    const std::string columns = ColumnList(table.columns);
    table.taken = RowsOf(database_.Query("SELECT " + columns + " FROM " + Quote(TableName)));
    const std::string insert = "INSERT INTO " + Quote(TableName) + " (" + columns + ") VALUES (" +
                               Placeholders(table.columns.size() + 1) + ")";
    for (const auto& [recordNumber, row] : table.taken)
        staged_->ExecSQL(insert, WithRecordNumber(recordNumber, row));
    return table;
}

void TOptionsStage::Apply() {
    for (const TStagedTable& table : tables_)
        ApplyTable(table);
}

void TOptionsStage::ApplyTable(const TStagedTable& Table) {
    const std::string name = Quote(Table.name);
    const std::string columns = ColumnList(Table.columns);
    const Rows now = RowsOf(staged_->Query("SELECT " + columns + " FROM " + name));
    for (const auto& [recordNumber, row] : Table.taken) {
        if (!now.contains(recordNumber))
            database_.ExecSQL("DELETE FROM " + name + " WHERE rowid = ?", {Value(recordNumber)});
    }
    std::string assignments;
    for (const std::string& column : Table.columns)
        assignments += (assignments.empty() ? "" : ", ") + Quote(column) + " = ?";
    std::string givenColumns;
    for (std::size_t column : Table.given)
        givenColumns += (givenColumns.empty() ? "" : ", ") + Quote(Table.columns[column]);
    const std::string insert = "INSERT INTO " + name + " (" + givenColumns + ") VALUES (" +
                               Placeholders(Table.given.size()) + ")";
    for (const auto& [recordNumber, row] : now) {
        auto taken = Table.taken.find(recordNumber);
        if (taken == Table.taken.end()) {
            std::vector<Value> values;
            for (std::size_t column : Table.given)
                values.push_back(row[column]);
            database_.ExecSQL(insert, values);
        } else if (taken->second != row) {
            std::vector<Value> values = row;
            values.emplace_back(recordNumber);
            database_.ExecSQL("UPDATE " + name + " SET " + assignments + " WHERE rowid = ?",
                              values);
        }
    }
}

} // namespace console
