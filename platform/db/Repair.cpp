#include "platform/db/Repair.h"

#include "platform/db/Structure.h"
#include "platform/sysroot/DescriptorIo.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace platform::db::detail {

namespace {

class SharedAgain {
public:
    explicit SharedAgain(Connection& c) : c_(c) {}
    ~SharedAgain() {
        if (!c_.IsOpen())
            return;
        try {
            c_.LockShared();
        } catch (const DatabaseError&) {
        }
    }

private:
    Connection& c_;
};

bool IsPageFailure(const DatabaseError& e) {
    return e.Code() == ErrorCode::Damaged || e.Code() == ErrorCode::Unreadable;
}

std::int64_t CountVia(Connection& c, const std::string& table, const std::string& access) {
    StatementRun run(c.Prepare("SELECT count(*) FROM " + Quote(table) + " " + access, table));
    run->Step(table);
    return run->ColumnInteger(0);
}

std::int64_t DataVersion(Connection& c, const std::string& table) {
    StatementRun run(c.Prepare("PRAGMA data_version", table));
    run->Step(table);
    return run->ColumnInteger(0);
}

// What the engine's integrity check reports about the whole file; run again
// only when the file changed since.
const std::vector<std::string>& FileCheckLines(Connection& c, const std::string& table) {
    std::int64_t dataVersion = DataVersion(c, table);
    auto& kept = c.LastFileCheck();
    if (kept && kept->generation == c.Generation() && kept->dataVersion == dataVersion)
        return kept->lines;
    kept.reset();
    Connection::FileCheck check{c.Generation(), dataVersion, {}};
    StatementRun run(c.Prepare("PRAGMA integrity_check", table));
    while (run->Step(table))
        check.lines.push_back(run->Column(0).Text());
    kept = std::move(check);
    return kept->lines;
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
        for (const auto& line : FileCheckLines(c, def.name)) {
            if (line != "ok" && line.find(def.name + "$") != std::string::npos)
                return false;
        }
        return true;
    } catch (const DatabaseError& e) {
        // A page that fails its check can surface as a plain engine error.
        if (IsPageFailure(e) || e.Code() == ErrorCode::Engine)
            return false;
        throw;
    }
}

constexpr const char* kRepaired = "repaired";
// The check reads the table once for itself and once per index; rebuilding
// costs about as much again.
constexpr int kCheckedPercent = 50;

std::optional<std::int64_t> ReadSequence(Connection& c, const std::string& table) {
    try {
        StatementRun run(c.Prepare("SELECT seq FROM main.sqlite_sequence WHERE name=?", table));
        run->Bind(1, Value(table));
        if (run->Step(table))
            return run->ColumnInteger(0);
    } catch (const DatabaseError&) {
    }
    return std::nullopt;
}

std::string Columns(const TableDef& def) {
    std::string columns;
    for (const auto& field : def.fields)
        columns += (columns.empty() ? "" : ", ") + Quote(field.name);
    return columns;
}

std::string CopySql(const TableDef& def) {
    return "INSERT INTO repaired." + Quote(def.name) + " (rowid, " + Columns(def) +
           ") SELECT rowid, " + Columns(def) + " FROM main." + Quote(def.name) + " NOT INDEXED ";
}

// Copies the row after `after` (by row id); false when there is none;
// throws when the page holding it cannot be read.
bool CopyRowAfter(Connection& c, const TableDef& def, std::int64_t after) {
    StatementRun run(c.Prepare(CopySql(def) + "WHERE rowid > ? ORDER BY rowid LIMIT 1", def.name));
    run->Bind(1, Value(static_cast<long long>(after)));
    run->Step(def.name);
    return c.Changes() > 0;
}

// Copies the row with this id when it exists and its page can be read.
void CopyRowIfReadable(Connection& c, const TableDef& def, std::int64_t rowid) {
    try {
        StatementRun run(c.Prepare(CopySql(def) + "WHERE rowid = ?", def.name));
        run->Bind(1, Value(static_cast<long long>(rowid)));
        run->Step(def.name);
    } catch (const DatabaseError& e) {
        if (!IsPageFailure(e))
            throw;
    }
}

std::int64_t LastCopied(Connection& c, const TableDef& def) {
    StatementRun run(c.Prepare("SELECT max(rowid) FROM repaired." + Quote(def.name), def.name));
    run->Step(def.name);
    return run->ColumnInteger(0);
}

bool Readable(Connection& c, const TableDef& def, std::int64_t after) {
    try {
        StatementRun run(c.Prepare("SELECT rowid FROM main." + Quote(def.name) +
                                       " NOT INDEXED WHERE rowid > ? ORDER BY rowid LIMIT 1",
                                   def.name));
        run->Bind(1, Value(static_cast<long long>(after)));
        run->Step(def.name);
        return true;
    } catch (const DatabaseError& e) {
        if (!IsPageFailure(e))
            throw;
        return false;
    }
}

// Row by row past damaged pages: a failing position is skipped by growing
// steps, then the first readable position after it is found by bisection so
// no readable row is passed over.
void CopyRowByRow(Connection& c, const TableDef& def) {
    std::int64_t after = 0;
    while (true) {
        if (Readable(c, def, after)) {
            if (!CopyRowAfter(c, def, after))
                return;
            after = LastCopied(c, def);
            continue;
        }
        std::int64_t bad = after;
        std::int64_t step = 1;
        std::int64_t good = -1;
        while (step < (std::int64_t{1} << 40)) {
            if (Readable(c, def, bad + step)) {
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
            (Readable(c, def, middle) ? good : bad) = middle;
        }
        // A seek past `good - 1` lands on the damaged page, so the row
        // `good` itself may still be readable by its own id.
        CopyRowIfReadable(c, def, good);
        after = good;
    }
}

// Every readable row of a table, with its row id, into the new file.
void CopyTable(Connection& c, const TableDef& def) {
    CreateTableSql(c, def, def.name, kRepaired);
    try {
        c.Exec(CopySql(def) + "ORDER BY rowid", def.name);
    } catch (const DatabaseError& e) {
        if (!IsPageFailure(e))
            throw;
        c.Exec("DELETE FROM repaired." + Quote(def.name), def.name);
        CopyRowByRow(c, def);
    }
    CreateIndexes(c, def, kRepaired);
    bool autoInc = std::any_of(def.fields.begin(), def.fields.end(),
                               [](const FieldDef& f) { return f.type == FieldType::AutoInc; });
    if (auto sequence = ReadSequence(c, def.name); autoInc && sequence)
        KeepSequence(c, def.name, *sequence, kRepaired);
}

std::vector<std::string> UserTables(Connection& c) {
    std::vector<std::string> names;
    StatementRun run(c.Prepare("SELECT name FROM main.sqlite_master WHERE type='table' AND "
                               "name NOT LIKE 'sqlite%' ORDER BY rowid"));
    while (run->Step({}))
        names.push_back(run->Column(0).Text());
    return names;
}

void CopyEveryTable(Connection& c, const std::string& password, const std::string& target,
                    const std::string& table) {
    {
        StatementRun run(c.Prepare("ATTACH ? AS repaired KEY ?", table));
        run->Bind(1, Value(target));
        run->Bind(2, Value(password));
        run->Step(table);
    }
    // A page failure ends any transaction it happens in, so each copy runs
    // on its own; the new file needs no journal until it is put in place.
    try {
        // The new file is keyed as the old one was, before its first page.
        if (c.KeyDerivation() > 0)
            c.Exec("PRAGMA repaired.kdf_iter = " + std::to_string(c.KeyDerivation()), table);
        c.Exec("PRAGMA repaired.journal_mode=OFF", table);
        c.Exec("PRAGMA repaired.synchronous=OFF", table);
        for (const auto& name : UserTables(c))
            CopyTable(c, ReadDefinition(c, name));
    } catch (...) {
        c.Exec("DETACH repaired", table);
        throw;
    }
    c.Exec("DETACH repaired", table);
}

void SyncToDisk(const std::string& path, const std::string& table) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    bool synced = fd.Get() >= 0 && ::fsync(fd.Get()) == 0;
    if (!synced)
        throw DatabaseError(ErrorCode::Engine, table,
                            "Table \"" + table +
                                "\": the repaired file cannot be written to the disk");
}

// Writes the file anew from what can be read and puts it in place.
void Rebuild(Connection& c, const std::string& password, const std::string& table) {
    const std::string path = c.FilePath();
    const std::string target = path + ".repair";
    // ATTACH opens without creating: an empty file is an empty database.
    if (FILE* empty = std::fopen(target.c_str(), "w"))
        std::fclose(empty);
    try {
        CopyEveryTable(c, password, target, table);
    } catch (...) {
        std::remove(target.c_str());
        throw;
    }
    SyncToDisk(target, table);
    c.Reopen(password, [&] {
        if (std::rename(target.c_str(), path.c_str()) != 0)
            throw DatabaseError(ErrorCode::Engine, table,
                                "Table \"" + table + "\": the repaired file cannot replace " +
                                    path);
        std::remove((path + "-wal").c_str());
        std::remove((path + "-shm").c_str());
    });
}

} // namespace

void Repair(Connection& c, const std::string& password, const std::string& tableName,
            const RepairProgress& progress) {
    auto report = [&](int percent) {
        if (progress)
            progress(percent);
    };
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
    report(0);
    bool sound = TableIsSound(c, def);
    report(kCheckedPercent);
    if (!sound)
        Rebuild(c, password, tableName);
    report(100);
}

} // namespace platform::db::detail
