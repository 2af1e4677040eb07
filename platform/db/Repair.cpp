#include "platform/db/Repair.h"

#include "platform/db/Structure.h"

#include <cstdint>
#include <optional>

namespace platform::db::detail {

namespace {

constexpr const char* kSalvage = "vigilor_salvage";

class SharedAgain {
public:
    explicit SharedAgain(Connection& c) : c_(c) {}
    ~SharedAgain() { c_.LockShared(); }

private:
    Connection& c_;
};

std::int64_t CountVia(Connection& c, const std::string& table, const std::string& access) {
    StatementRun run(c.Prepare("SELECT count(*) FROM " + Quote(table) + " " + access, table));
    run->Step(table);
    return run->ColumnInteger(0);
}

// Every row readable through the table and through each index, and the
// engine's own check naming none of the table's indexes.
bool TableIsSound(Connection& c, const TableDef& def) {
    try {
        {
            StatementRun run(
                c.Prepare("SELECT * FROM " + Quote(def.name) + " NOT INDEXED", def.name));
            while (run->Step(def.name)) {
            }
        }
        std::int64_t rows = CountVia(c, def.name, "NOT INDEXED");
        for (const auto& index : def.indexes) {
            if (PrimaryIsRowOrder(def, index))
                continue;
            std::string access = "INDEXED BY " + Quote(SqlIndexName(def.name, index.name));
            if (CountVia(c, def.name, access) != rows)
                return false;
        }
        StatementRun run(c.Prepare("PRAGMA integrity_check", def.name));
        while (run->Step(def.name)) {
            std::string line = run->Column(0).Text();
            if (line != "ok" && line.find(def.name + "$") != std::string::npos)
                return false;
        }
        return true;
    } catch (const DatabaseError& e) {
        if (e.Code() == ErrorCode::Damaged || e.Code() == ErrorCode::Unreadable)
            return false;
        throw;
    }
}

std::optional<std::int64_t> ReadSequence(Connection& c, const std::string& table) {
    try {
        StatementRun run(c.Prepare("SELECT seq FROM sqlite_sequence WHERE name=?", table));
        run->Bind(1, Value(table));
        if (run->Step(table))
            return run->ColumnInteger(0);
    } catch (const DatabaseError&) {
    }
    return std::nullopt;
}

// Copies the row after `after` (by row id) into the salvage table; false
// when there is none; throws when the page holding it cannot be read.
bool CopyRowAfter(Connection& c, const std::string& table, std::int64_t after) {
    StatementRun run(c.Prepare(std::string("INSERT INTO temp.") + kSalvage +
                                   " SELECT rowid, * FROM " + Quote(table) +
                                   " NOT INDEXED WHERE rowid > ? ORDER BY rowid LIMIT 1",
                               table));
    run->Bind(1, Value(static_cast<long long>(after)));
    run->Step(table);
    return c.Changes() > 0;
}

std::int64_t LastSalvaged(Connection& c) {
    StatementRun run(c.Prepare(std::string("SELECT max(\"$rowid\") FROM temp.") + kSalvage));
    run->Step({});
    return run->ColumnInteger(0);
}

bool Readable(Connection& c, const std::string& table, std::int64_t after) {
    try {
        StatementRun run(c.Prepare("SELECT rowid FROM " + Quote(table) +
                                       " NOT INDEXED WHERE rowid > ? ORDER BY rowid LIMIT 1",
                                   table));
        run->Bind(1, Value(static_cast<long long>(after)));
        run->Step(table);
        return true;
    } catch (const DatabaseError& e) {
        if (e.Code() != ErrorCode::Damaged)
            throw;
        return false;
    }
}

// Row by row past damaged pages: a failing position is skipped by growing
// steps, then the first readable position after it is found by bisection so
// no readable row is passed over.
void SalvageRowByRow(Connection& c, const std::string& table) {
    std::int64_t after = 0;
    while (true) {
        if (Readable(c, table, after)) {
            if (!CopyRowAfter(c, table, after))
                return;
            after = LastSalvaged(c);
            continue;
        }
        std::int64_t bad = after;
        std::int64_t step = 1;
        std::int64_t good = -1;
        while (step < (std::int64_t{1} << 40)) {
            if (Readable(c, table, bad + step)) {
                good = bad + step;
                break;
            }
            bad += step;
            step *= 2;
        }
        if (good < 0)
            return;
        while (good - bad > 1) {
            std::int64_t middle = bad + (good - bad) / 2;
            (Readable(c, table, middle) ? good : bad) = middle;
        }
        after = good;
    }
}

void Salvage(Connection& c, const TableDef& def) {
    c.Exec(std::string("DROP TABLE IF EXISTS temp.") + kSalvage, def.name);
    c.Exec(std::string("CREATE TEMP TABLE ") + kSalvage +
               " AS SELECT rowid AS \"$rowid\", * FROM " + Quote(def.name) + " LIMIT 0",
           def.name);
    try {
        c.Exec(std::string("INSERT INTO temp.") + kSalvage + " SELECT rowid, * FROM " +
                   Quote(def.name) + " NOT INDEXED ORDER BY rowid",
               def.name);
    } catch (const DatabaseError& e) {
        if (e.Code() != ErrorCode::Damaged)
            throw;
        c.Exec(std::string("DELETE FROM temp.") + kSalvage, def.name);
        SalvageRowByRow(c, def.name);
    }
}

// Forgets the damaged table and its indexes without reading their pages
// (DROP would walk them); VACUUM then leaves those pages behind.
void ForgetTable(Connection& c, const std::string& table) {
    c.Exec("BEGIN IMMEDIATE", table);
    try {
        std::int64_t version = 0;
        {
            StatementRun run(c.Prepare("PRAGMA schema_version", table));
            run->Step(table);
            version = run->ColumnInteger(0);
        }
        c.Exec("PRAGMA writable_schema=ON", table);
        {
            StatementRun run(c.Prepare("DELETE FROM sqlite_master WHERE tbl_name=?", table));
            run->Bind(1, Value(table));
            run->Step(table);
        }
        c.Exec("PRAGMA writable_schema=OFF", table);
        c.Exec("PRAGMA schema_version=" + std::to_string(version + 1), table);
        c.Exec("COMMIT", table);
    } catch (...) {
        c.Exec("PRAGMA writable_schema=OFF", table);
        c.Exec("ROLLBACK", table);
        throw;
    }
}

void Restore(Connection& c, const TableDef& def, std::optional<std::int64_t> sequence) {
    std::string columns;
    for (const auto& field : def.fields)
        columns += (columns.empty() ? "" : ", ") + Quote(field.name);
    c.Exec("BEGIN IMMEDIATE", def.name);
    try {
        CreateTableSql(c, def, def.name);
        c.Exec("INSERT INTO " + Quote(def.name) + " (rowid, " + columns + ") SELECT \"$rowid\", " +
                   columns + " FROM temp." + kSalvage + " ORDER BY \"$rowid\"",
               def.name);
        CreateIndexes(c, def);
        if (sequence)
            KeepSequence(c, def.name, *sequence);
        c.Exec("COMMIT", def.name);
    } catch (...) {
        c.Exec("ROLLBACK", def.name);
        throw;
    }
    c.Exec(std::string("DROP TABLE temp.") + kSalvage, def.name);
}

void Rebuild(Connection& c, const TableDef& def) {
    std::optional<std::int64_t> sequence = ReadSequence(c, def.name);
    Salvage(c, def);
    ForgetTable(c, def.name);
    Restore(c, def, sequence);
    try {
        c.Exec("VACUUM", def.name);
    } catch (const DatabaseError& e) {
        throw DatabaseError(e.Code(), def.name,
                            "Table \"" + def.name +
                                "\" was rebuilt, but the file still holds damaged pages of "
                                "other tables: " +
                                e.what());
    }
}

} // namespace

void Repair(Connection& c, const std::string& tableName) {
    if (c.InTransaction())
        throw DatabaseError(ErrorCode::TransactionActive, tableName,
                            "Table \"" + tableName + "\" cannot be repaired in a transaction");
    TableDef def = ReadDefinition(c, tableName);
    if (!c.TryLockExclusive())
        throw DatabaseError(
            ErrorCode::Locked, tableName,
            "Table \"" + tableName +
                "\" cannot be repaired while another program has the database open");
    SharedAgain relock(c);
    if (TableIsSound(c, def))
        c.Exec("REINDEX " + Quote(tableName), tableName);
    else
        Rebuild(c, def);
    c.Touch();
    for (auto* cursor : c.Cursors())
        cursor->ResyncFromConnection();
}

} // namespace platform::db::detail
