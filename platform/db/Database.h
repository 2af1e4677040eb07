#pragma once

#include "platform/db/TableDef.h"
#include "platform/db/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace platform::db {

class Table;

namespace detail {
class Connection;
}

using RepairProgress = std::function<void(int percentDone)>;

struct QueryResult {
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;

    // Index of a column by name; throws DatabaseError when absent.
    std::size_t Column(const std::string& name) const;
};

// The encrypted database of one folder: the file "vigilor.db" in it, every
// table of the folder one SQL table of that file. Nothing touches the file
// until Connect() (or the first Table::Open) keys it and reads it, so a wrong
// password, a missing folder or a damaged file is reported there, by name.
// The Database must outlive the Table objects made on it; destroying it (or
// Disconnect) closes them.
class Database {
public:
    static constexpr const char* kFileName = "vigilor.db";

    // folder: the DB folder, with or without a trailing separator.
    Database(std::string folder, std::string password);
    // A database that is one file of its own name (a help database "*.sbd").
    // Its key is derived from the password in kSingleFileKdfIterations
    // rounds, not the engine's slow default: its password is a long random
    // secret that needs no stretching, and a help process opens it at every
    // help request.
    static constexpr int kSingleFileKdfIterations = 4000;
    struct SingleFile {
        std::string path;
    };
    Database(SingleFile file, std::string password);
    // Points a single-file database at another file, as a connection's file
    // name is changed; needs it disconnected. Tables made on it stay bound
    // and open on the new file.
    void SetFilePath(std::string path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens and keys the file and probes it at once. createIfMissing: a
    // folder without a database file gets a new empty one (the folder itself
    // must exist). Connecting a connected database does nothing.
    void Connect(bool createIfMissing = false);
    // Closes every table opened through this database and the file. Open
    // Table objects stay usable: Open() them again after Connect().
    void Disconnect();
    bool Connected() const;

    const std::string& Folder() const { return folder_; }
    std::string FilePath() const;

    // Structure (each connects when needed).
    bool TableExists(const std::string& tableName);
    std::vector<std::string> TableNames();
    TableDef ReadTableDef(const std::string& tableName);
    void CreateTable(const TableDef& def);
    void DropTable(const std::string& tableName);
    // Brings a table to `def`: fields are matched by name and keep their
    // values in every row, new fields are empty, fields not in `def` go away;
    // indexes are rebuilt to `def`. One transaction: on failure nothing changes.
    void RestructureTable(const TableDef& def);
    // Adds one field at `position` (0-based; default: after the last field),
    // keeping every row.
    void AddField(const std::string& tableName, const FieldDef& field,
                  std::optional<std::size_t> position = std::nullopt);
    // Checks the table and its indexes and rebuilds what is damaged from the
    // rows that can still be read (docs/database.md). Needs the database to
    // itself: fails with ErrorCode::Locked while another Database (in any
    // process) is connected. Tables open on this one are opened again.
    // progress hears the percent done (0 to 100) as the work goes on.
    void RepairTable(const std::string& tableName, const RepairProgress& progress = {});
    // Number of rows, without opening a cursor.
    int TableRecordCount(const std::string& tableName);

    // One transaction for every table of this database. Commit with flush
    // writes it to disk before returning. A second Start, or a Commit or
    // Rollback without one, raises.
    void StartTransaction();
    void Commit(bool flush = true);
    void Rollback();
    bool InTransaction() const;

    // SQL for the few places that run statements; parameters are bound (?),
    // never spliced into the text. Returns the number of rows changed.
    int ExecSQL(const std::string& sql, const std::vector<Value>& params = {});
    QueryResult Query(const std::string& sql, const std::vector<Value>& params = {});

    // Writes everything committed so far to the disk.
    void FlushBuffers();

    // A number that moves on whenever another connection (another program)
    // commits to the file; writes through this Database leave it as it is.
    // Comparable only while connected: a new connection starts elsewhere.
    std::int64_t DataVersion();
    // A number that moves on whenever a write through this Database may have
    // changed the table: its rows posted or deleted, any SQL statement, a
    // change of structure, a rollback, the file closed. With DataVersion it
    // tells whether what was read from the table may still be current.
    std::uint64_t OwnWritesTo(const std::string& tableName) const;

    // The tables open on this database, in the order they were opened.
    std::vector<Table*> OpenTables() const;

    // For Table and the tools of this folder.
    std::shared_ptr<detail::Connection> ConnectionHandle();

private:
    std::string folder_;
    std::string path_;
    std::string password_;
    std::shared_ptr<detail::Connection> connection_;
};

// Reads that share one snapshot of the file: it is locked once for all of
// them instead of once per read, which makes a burst of key lookups several
// times faster. What other programs commit meanwhile is seen once the batch
// ends; keep writes and transactions out of it. Does nothing inside a
// transaction.
class ReadBatch {
public:
    explicit ReadBatch(Database& database);
    ~ReadBatch();
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;

private:
    std::shared_ptr<detail::Connection> connection_;
    bool own_ = false;
};

// Runs Work inside the transaction already open, or in one of its own that
// commits when Work returns and rolls back when it throws; gives Work's result.
template <class Work> auto RunInTransaction(Database& database, Work work) {
    if (database.InTransaction())
        return work();
    database.StartTransaction();
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            database.Commit();
        } else {
            auto result = work();
            database.Commit();
            return result;
        }
    } catch (...) {
        database.Rollback();
        throw;
    }
}

} // namespace platform::db
