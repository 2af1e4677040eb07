#pragma once

#include "platform/db/DatabaseError.h"
#include "platform/db/TableDef.h"
#include "platform/db/Value.h"
#include "platform/sysroot/DescriptorIo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The engine side of a Database: one keyed SQLCipher handle, its cache of
// prepared statements and the tables open on it. Internal to platform/db.
namespace platform::db {
class Table;
}

namespace platform::db::detail {

class TableCursor;

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Bind(int index, const Value& value, FieldType asType = FieldType::String);
    // Binds text that stays alive and unchanged until Reset (no copy).
    void BindUnchanged(int index, const Value& value);
    // Runs to the next row; false at the end. Failures throw with the
    // engine's code, naming `tableName`.
    bool Step(const std::string& tableName);
    Value Column(int index) const;
    // Reads a column into `value`, reusing its text buffer.
    void ColumnInto(int index, Value& value) const;
    int ColumnCount() const;
    std::string ColumnName(int index) const;
    std::int64_t ColumnInteger(int index) const;
    // Ends the run and drops the bindings, so no read lock stays behind.
    void Reset();

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement when the scope ends, also on an exception.
class StatementRun {
public:
    explicit StatementRun(Statement& s) : s_(s) {}
    ~StatementRun() { s_.Reset(); }
    Statement* operator->() { return &s_; }

private:
    Statement& s_;
};

class Connection {
public:
    Connection(std::string folder, std::string filePath);
    ~Connection();

    void Open(const std::string& password, bool createIfMissing);
    void Close();
    // Closes the file, runs `whileClosed`, opens it again; the tables that
    // were open reopen.
    void Reopen(const std::string& password, const std::function<void()>& whileClosed);
    bool IsOpen() const { return db_ != nullptr; }
    // The key's derivation from the password: iterations of the engine's
    // PBKDF2; 0 keeps the engine's default.
    void SetKeyDerivation(int iterations) { kdfIterations_ = iterations; }
    int KeyDerivation() const { return kdfIterations_; }
    // Another file for a closed connection.
    void SetPath(std::string folder, std::string filePath) {
        folder_ = std::move(folder);
        path_ = std::move(filePath);
    }
    sqlite3* Handle() const { return db_; }
    const std::string& Folder() const { return folder_; }
    const std::string& FilePath() const { return path_; }

    // A statement prepared once per connection and kept until Close.
    Statement& Prepare(const std::string& sql, const std::string& tableName = {});
    void Exec(const std::string& sql, const std::string& tableName = {});
    // Rows changed by the last statement.
    int Changes() const;
    std::int64_t LastInsertRowid() const;

    // Every write through this connection moves the generation on, so
    // cursors know their cached order is stale. A write that names no table
    // (SQL, a change of structure, a rollback, closing) may have changed any.
    std::uint64_t Generation() const { return generation_; }
    void Touch() {
        ++generation_;
        ++anyTableWrites_;
    }
    void Touch(const std::string& tableName) {
        ++generation_;
        ++tableWrites_[tableName];
    }
    // Moves on with every write through this connection that may have
    // changed the table.
    std::uint64_t WritesTo(const std::string& tableName) const;

    bool InTransaction() const { return inTransaction_; }
    // False while any transaction of the engine is open (a read batch too).
    bool Autocommit() const;
    void SetInTransaction(bool active) { inTransaction_ = active; }
    // Writes the committed state to the disk (a checkpoint of the log).
    void Flush(const std::string& tableName = {});

    // The database-wide lock: shared while connected, exclusive for work
    // that needs the file to itself.
    bool TryLockExclusive();
    void LockShared();

    // The open cursors in the order they were opened.
    void Register(TableCursor* cursor) { cursors_.push_back(cursor); }
    void Unregister(TableCursor* cursor) { std::erase(cursors_, cursor); }
    const std::vector<TableCursor*>& Cursors() const { return cursors_; }

    [[noreturn]] void Fail(int rc, const std::string& tableName, const std::string& what) const;

    // The engine's check of the whole file, kept while the file is as it was
    // checked: no write through this connection (generation) or another
    // (data version) since. Repairing the tables one after the other then
    // runs it once.
    struct FileCheck {
        std::uint64_t generation = 0;
        std::int64_t dataVersion = 0;
        std::vector<std::string> lines;
    };
    std::optional<FileCheck>& LastFileCheck() { return fileCheck_; }

private:
    static int AfterCommit(void* connection, sqlite3* db, const char* name, int pages);

    std::string folder_;
    std::string path_;
    int kdfIterations_ = 0;
    sqlite3* db_ = nullptr;
    Descriptor lockFd_;
    bool inTransaction_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t anyTableWrites_ = 0;
    std::unordered_map<std::string, std::uint64_t> tableWrites_;
    std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
    std::vector<TableCursor*> cursors_;
    std::optional<FileCheck> fileCheck_;
};

// Interface the connection uses to close the tables open on it.
class TableCursor {
public:
    virtual ~TableCursor() = default;
    virtual void CloseFromConnection() = 0;
    virtual void ResyncFromConnection() = 0;
    // Opens again, as it was, after the connection was closed and reopened.
    virtual void ReopenFromConnection() = 0;
    virtual Table* Owner() const = 0;
};

// Error for an engine code.
ErrorCode CodeFor(int rc);
std::string Quote(const std::string& identifier);

} // namespace platform::db::detail
