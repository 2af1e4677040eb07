#include "platform/db/Database.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Repair.h"
#include "platform/db/Structure.h"
#include "platform/sysroot/SystemRoot.h"

#include <algorithm>

namespace platform::db {

using detail::Quote;
using detail::StatementRun;

std::size_t QueryResult::Column(const std::string& name) const {
    auto it = std::find(columns.begin(), columns.end(), name);
    if (it == columns.end())
        throw DatabaseError(ErrorCode::NoSuchField, {}, "Query has no column \"" + name + "\"");
    return static_cast<std::size_t>(it - columns.begin());
}

namespace {

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

Database::Database(std::string folder, std::string password)
    : folder_(platform::WithoutTrailingSeparator(std::move(folder))),
      path_(folder_ + "/" + kFileName), password_(std::move(password)),
      connection_(std::make_shared<detail::Connection>(folder_, path_)) {}

Database::Database(SingleFile file, std::string password)
    : folder_(FolderOf(file.path)), path_(std::move(file.path)), password_(std::move(password)),
      connection_(std::make_shared<detail::Connection>(folder_, path_)) {
    connection_->SetKeyDerivation(kSingleFileKdfIterations);
}

Database::~Database() {
    Disconnect();
}

void Database::SetFilePath(std::string path) {
    if (Connected())
        throw DatabaseError(ErrorCode::WrongState, {},
                            "Database \"" + path_ +
                                "\" must be closed before it names another file");
    folder_ = FolderOf(path);
    path_ = std::move(path);
    connection_->SetPath(folder_, path_);
}

std::string Database::FilePath() const {
    return path_;
}

void Database::Connect(bool createIfMissing) {
    connection_->Open(password_, createIfMissing);
}

void Database::Disconnect() {
    connection_->Close();
}

bool Database::Connected() const {
    return connection_->IsOpen();
}

std::vector<Table*> Database::OpenTables() const {
    std::vector<Table*> tables;
    for (auto* cursor : connection_->Cursors())
        tables.push_back(cursor->Owner());
    return tables;
}

std::shared_ptr<detail::Connection> Database::ConnectionHandle() {
    return connection_;
}

bool Database::TableExists(const std::string& tableName) {
    Connect();
    return detail::TableExists(*connection_, tableName);
}

std::vector<std::string> Database::TableNames() {
    Connect();
    std::vector<std::string> names;
    StatementRun run(connection_->Prepare("SELECT name FROM sqlite_master WHERE type='table' AND "
                                          "name NOT LIKE 'sqlite%' ORDER BY rowid"));
    while (run->Step({}))
        names.push_back(run->Column(0).Text());
    return names;
}

TableDef Database::ReadTableDef(const std::string& tableName) {
    Connect();
    return detail::ReadDefinition(*connection_, tableName);
}

void Database::CreateTable(const TableDef& def) {
    Connect();
    if (detail::TableExists(*connection_, def.name))
        throw DatabaseError(ErrorCode::TableExists, def.name,
                            "Table \"" + def.name + "\" already exists");
    bool own = !InTransaction();
    if (own)
        connection_->Exec("BEGIN IMMEDIATE", def.name);
    try {
        detail::CreateTableSql(*connection_, def, def.name);
        detail::CreateIndexes(*connection_, def);
        if (own)
            connection_->Exec("COMMIT", def.name);
    } catch (...) {
        if (own)
            connection_->Exec("ROLLBACK", def.name);
        throw;
    }
    connection_->Touch();
}

void Database::DropTable(const std::string& tableName) {
    Connect();
    if (!detail::TableExists(*connection_, tableName))
        throw DatabaseError(ErrorCode::NoSuchTable, tableName,
                            "Table \"" + tableName + "\" does not exist");
    connection_->Exec("DROP TABLE " + Quote(tableName), tableName);
    connection_->Touch();
}

void Database::RestructureTable(const TableDef& def) {
    Connect();
    TableDef current = detail::ReadDefinition(*connection_, def.name);
    if (current.fields == def.fields && current.indexes == def.indexes)
        return;
    if (InTransaction())
        throw DatabaseError(ErrorCode::TransactionActive, def.name,
                            "Table \"" + def.name + "\" cannot be restructured in a transaction");
    const std::string temporary = def.name + "$restructure";
    // The row order (and an AutoInc key, which is the row id) survives.
    bool keyCopied = false;
    std::string targetColumns;
    std::string sourceColumns;
    for (const auto& field : def.fields) {
        const FieldDef* old = current.FindField(field.name);
        if (!old)
            continue;
        keyCopied = keyCopied || field.type == FieldType::AutoInc;
        targetColumns += (targetColumns.empty() ? "" : ", ") + Quote(field.name);
        sourceColumns += (sourceColumns.empty() ? "" : ", ") +
                         (field.type == FieldType::String ? "IFNULL(" + Quote(field.name) + ", '')"
                                                          : Quote(field.name));
    }
    if (!keyCopied) {
        targetColumns = "rowid" + (targetColumns.empty() ? "" : ", " + targetColumns);
        sourceColumns = "rowid" + (sourceColumns.empty() ? "" : ", " + sourceColumns);
    }
    connection_->Exec("BEGIN IMMEDIATE", def.name);
    try {
        std::optional<std::int64_t> sequence;
        {
            StatementRun run(
                connection_->Prepare("SELECT seq FROM sqlite_sequence WHERE name=?", def.name));
            run->Bind(1, Value(def.name));
            if (run->Step(def.name))
                sequence = run->ColumnInteger(0);
        }
        detail::CreateTableSql(*connection_, def, temporary);
        connection_->Exec("INSERT INTO " + Quote(temporary) + " (" + targetColumns + ") SELECT " +
                              sourceColumns + " FROM " + Quote(def.name) + " ORDER BY rowid",
                          def.name);
        connection_->Exec("DROP TABLE " + Quote(def.name), def.name);
        connection_->Exec("ALTER TABLE " + Quote(temporary) + " RENAME TO " + Quote(def.name),
                          def.name);
        detail::CreateIndexes(*connection_, def);
        bool hasAutoInc = std::any_of(def.fields.begin(), def.fields.end(), [](const FieldDef& f) {
            return f.type == FieldType::AutoInc;
        });
        if (sequence && hasAutoInc)
            detail::KeepSequence(*connection_, def.name, *sequence);
        connection_->Exec("COMMIT", def.name);
    } catch (...) {
        connection_->Exec("ROLLBACK", def.name);
        throw;
    }
    connection_->Touch();
}

void Database::AddField(const std::string& tableName, const FieldDef& field,
                        std::optional<std::size_t> position) {
    TableDef def = ReadTableDef(tableName);
    if (def.FindField(field.name))
        throw DatabaseError(ErrorCode::InvalidValue, tableName,
                            "Table \"" + tableName + "\" already has the field \"" + field.name +
                                "\"");
    std::size_t at = std::min(position.value_or(def.fields.size()), def.fields.size());
    def.fields.insert(def.fields.begin() + static_cast<std::ptrdiff_t>(at), field);
    RestructureTable(def);
}

void Database::RepairTable(const std::string& tableName, const RepairProgress& progress) {
    Connect();
    detail::Repair(*connection_, password_, tableName, progress);
}

int Database::TableRecordCount(const std::string& tableName) {
    Connect();
    if (!detail::TableExists(*connection_, tableName))
        throw DatabaseError(ErrorCode::NoSuchTable, tableName,
                            "Table \"" + tableName + "\" does not exist");
    StatementRun run(connection_->Prepare("SELECT count(*) FROM " + Quote(tableName), tableName));
    run->Step(tableName);
    return static_cast<int>(run->ColumnInteger(0));
}

void Database::StartTransaction() {
    Connect();
    if (InTransaction())
        throw DatabaseError(ErrorCode::TransactionActive, {},
                            "Database \"" + FilePath() + "\" already has an active transaction");
    connection_->Exec("BEGIN IMMEDIATE");
    connection_->SetInTransaction(true);
}

void Database::Commit(bool flush) {
    if (!InTransaction())
        throw DatabaseError(ErrorCode::NoTransaction, {},
                            "Database \"" + FilePath() + "\" has no active transaction");
    connection_->Exec("COMMIT");
    connection_->SetInTransaction(false);
    if (flush)
        connection_->Flush();
}

void Database::Rollback() {
    if (!InTransaction())
        throw DatabaseError(ErrorCode::NoTransaction, {},
                            "Database \"" + FilePath() + "\" has no active transaction");
    connection_->Exec("ROLLBACK");
    connection_->SetInTransaction(false);
    connection_->Touch();
    for (auto* cursor : connection_->Cursors())
        cursor->ResyncFromConnection();
}

bool Database::InTransaction() const {
    return connection_->InTransaction();
}

int Database::ExecSQL(const std::string& sql, const std::vector<Value>& params) {
    Connect();
    StatementRun run(connection_->Prepare(sql));
    for (std::size_t i = 0; i < params.size(); ++i)
        run->Bind(static_cast<int>(i + 1), params[i]);
    while (run->Step({})) {
    }
    connection_->Touch();
    return connection_->Changes();
}

std::int64_t Database::DataVersion() {
    Connect();
    StatementRun run(connection_->Prepare("PRAGMA data_version"));
    run->Step({});
    return run->ColumnInteger(0);
}

std::uint64_t Database::OwnWritesTo(const std::string& tableName) const {
    return connection_->WritesTo(tableName);
}

QueryResult Database::Query(const std::string& sql, const std::vector<Value>& params) {
    Connect();
    StatementRun run(connection_->Prepare(sql));
    for (std::size_t i = 0; i < params.size(); ++i)
        run->Bind(static_cast<int>(i + 1), params[i]);
    QueryResult result;
    for (int i = 0; i < run->ColumnCount(); ++i)
        result.columns.push_back(run->ColumnName(i));
    while (run->Step({})) {
        std::vector<Value> row;
        for (int i = 0; i < run->ColumnCount(); ++i)
            row.push_back(run->Column(i));
        result.rows.push_back(std::move(row));
    }
    return result;
}

ReadBatch::ReadBatch(Database& database) : connection_(database.ConnectionHandle()) {
    database.Connect();
    if (connection_->InTransaction() || !connection_->Autocommit())
        return;
    connection_->Exec("BEGIN");
    own_ = true;
}

ReadBatch::~ReadBatch() {
    if (!own_ || !connection_->IsOpen() || connection_->Autocommit())
        return;
    try {
        connection_->Exec("COMMIT");
    } catch (const DatabaseError&) {
        try {
            connection_->Exec("ROLLBACK");
        } catch (const DatabaseError&) {
        }
    }
}

void Database::FlushBuffers() {
    if (Connected())
        connection_->Flush();
}

} // namespace platform::db
