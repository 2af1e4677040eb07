/*
 * Implements the Table cursor over one SQL table reached through a shared Connection. Open reads
 * the stored definition, takes a flock on a side lock file, builds the select list and the order,
 * registers with the connection and lands on the first record. Scans walk a cached list of row ids
 * in order, rebuilt whenever the connection's generation differs from the one recorded with it;
 * FindKey and the seeks after a delete query single rows and leave the list invalid. Edit and
 * Append copy the values into `saved` so Cancel can restore them, and Post writes through kept
 * INSERT or UPDATE statements and then Touches the connection.
 */
#include "platform/db/Table.h"

#include "platform/db/Database.h"
#include "platform/db/Structure.h"
#include "platform/db/TableImpl.h"
#include "platform/sysroot/AsciiText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::db {

using detail::Quote;
using detail::Statement;
using detail::StatementRun;

namespace {

// Builds a row value from the first `count` names, each quoted: with count 2 over {host, path, x}
// it is "(" + Quote(host) + ", " + Quote(path) + ")". `count` must not exceed fields.size().
std::string RowValue(const std::vector<std::string>& fields, std::size_t count) {
    std::string text = "(";
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? ", " : "") + Quote(fields[i]);
    return text + ")";
}

// count 3 gives "(?, ?, ?)"; the count must match the values bound afterwards.
std::string Placeholders(std::size_t count) {
    std::string text = "(";
    for (std::size_t i = 0; i < count; ++i)
        text += i ? ", ?" : "?";
    return text + ")";
}

} // namespace

Table::Impl::Impl(Database& db, std::string tableName)
    : database(&db), name(std::move(tableName)), connection(db.ConnectionHandle()) {}

Table::Impl::~Impl() {
    Close();
}

// Declared [[noreturn]] in the header, so callers such as FieldIndex may end without a return
// after calling it.
void Table::Impl::Fail(ErrorCode code, const std::string& what) const {
    throw DatabaseError(code, name, "Table \"" + name + "\" " + what);
}

// A second Open on an active table returns at once and keeps the earlier access and lock mode.
void Table::Impl::Open(Access access, bool openExclusive) {
    if (active)
        return;
    // The name becomes part of the lock file's path below, so an empty name or one with a slash is
    // refused before anything is touched.
    if (name.empty() || name.find('/') != std::string::npos)
        Fail(ErrorCode::NoSuchTable, "is not a valid table name");
    try {
        database->Connect();
    } catch (const DatabaseError& e) {
        // Rethrows the connect failure with the same code but with the table's name in front.
        throw DatabaseError(e.Code(), name, "Table \"" + name + "\": " + e.what());
    }
    def = detail::ReadDefinition(*connection, name);
    lockFd.Reset(::open((connection->FilePath() + "." + name + ".lock").c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lockFd.Get() < 0)
        Fail(ErrorCode::Engine, std::string("cannot open its lock file: ") + std::strerror(errno));
    // LOCK_NB makes a conflict fail at once: ordinary opens share the lock, and an exclusive open
    // conflicts with any other holder.
    if (::flock(lockFd.Get(), (openExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        lockFd.Reset(-1);
        Fail(ErrorCode::Locked, openExclusive ? "is in use and cannot be opened exclusively"
                                              : "is opened exclusively by another program");
    }
    readOnly = access == Access::ReadOnly;
    exclusive = openExclusive;
    // The row id comes first, so ReadRow reads it from column 0 and field i from column i + 1.
    selectList = "rowid";
    for (const auto& field : def.fields)
        selectList += ", " + Quote(field.name);
    values.assign(def.fields.size(), Value());
    // Registering happens before active is set; the catch below relies on Close undoing both the
    // registration and the lock.
    connection->Register(this);
    active = true;
    state = EditState::Browse;
    try {
        ApplyOrder();
        Materialize();
        if (!LoadFromList(0, 1))
            SetNoRecord();
        bof = true;
    } catch (...) {
        Close();
        throw;
    }
}

// Idempotent. indexName and requestedFields survive, so a later Open restores the same order,
// while the range is dropped by ApplyOrder there.
void Table::Impl::Close() {
    if (!active)
        return;
    connection->Unregister(this);
    lockFd.Reset(-1);
    active = false;
    state = EditState::Inactive;
    ForgetStatements();
    list.clear();
    listValid = false;
    rowid.reset();
    eof = bof = true;
}

void Table::Impl::ResyncFromConnection() {
    if (!active)
        return;
    // Any pending edit is abandoned without restoring `saved`; the LoadRow below rereads the
    // stored values instead.
    state = EditState::Browse;
    listValid = false;
    ForgetStatements();
    // The current record is kept when it still exists; otherwise the cursor moves to the first
    // record of the rebuilt list.
    if (!rowid || !LoadRow(*rowid)) {
        Materialize();
        if (!LoadFromList(0, 1))
            SetNoRecord();
        bof = true;
    }
}

// Drops every cached statement pointer, so the Kept helpers and FindKey prepare their statements
// again.
void Table::Impl::ForgetStatements() {
    findKey.clear();
    loadRow = insertRow = updateRow = nullptr;
}

void Table::Impl::ReopenFromConnection() {
    // Open returns at once while the table is still active, so this only reopens after a Close,
    // with the same access and lock mode.
    Open(readOnly ? Access::ReadOnly : Access::ReadWrite, exclusive);
}

// The order comes from the named index if one is set, else the requested fields, else the primary
// index, else no fields at all (plain row id order).
void Table::Impl::ApplyOrder() {
    if (!indexName.empty()) {
        const IndexDef* index = def.FindIndex(indexName);
        if (!index)
            Fail(ErrorCode::NoSuchIndex, "has no index \"" + indexName + "\"");
        orderFields = index->fields;
    } else if (!requestedFields.empty()) {
        orderFields = requestedFields;
    } else {
        const IndexDef* primary = def.FindIndex("");
        orderFields = primary ? primary->fields : std::vector<std::string>{};
    }
    orderColumns.clear();
    for (const auto& field : orderFields) {
        auto it = std::find_if(def.fields.begin(), def.fields.end(), [&](const FieldDef& f) {
            // Field names match ASCII case-insensitively; an unknown name throws NoSuchField.
            return platform::SameTextAscii(f.name, field);
        });
        if (it == def.fields.end())
            Fail(ErrorCode::NoSuchField, "has no field \"" + field + "\" to order by");
        orderColumns.push_back(static_cast<std::size_t>(it - def.fields.begin()));
    }
    // With no order fields, or a single AutoInc field, the order is the row id itself and the
    // field columns are left out of the SQL.
    rowOrder = orderFields.empty() ||
               (orderFields.size() == 1 && def.fields[orderColumns[0]].type == FieldType::AutoInc);
    orderBy = " ORDER BY ";
    orderByDescending = " ORDER BY ";
    orderKey = "(";
    // For order {host, path} this gives " ORDER BY host, path, rowid" and the key "(host, path,
    // rowid)", quoted; the trailing rowid makes the order total even when keys repeat.
    if (!rowOrder) {
        for (const auto& field : orderFields) {
            orderBy += Quote(field) + ", ";
            orderByDescending += Quote(field) + " DESC, ";
            orderKey += Quote(field) + ", ";
        }
    }
    orderBy += "rowid";
    orderByDescending += "rowid DESC";
    orderKey += "rowid)";
    // The range bounds belonged to the old order, so any range is dropped.
    hasRange = false;
    rangeWhere.clear();
    rangeFilter.clear();
    // One slot per key length 1..n, indexed by key.size() in FindKey; slot 0 stays unused.
    findKey.assign(orderFields.size() + 1, nullptr);
    listValid = false;
}

void Table::Impl::CheckActive() const {
    if (!active)
        Fail(ErrorCode::WrongState, "is closed");
}

void Table::Impl::CheckWritable() const {
    CheckActive();
    if (readOnly)
        Fail(ErrorCode::ReadOnly, "is opened read-only");
}

void Table::Impl::CheckEditing() const {
    CheckActive();
    if (state != EditState::Edit && state != EditState::Insert)
        Fail(ErrorCode::WrongState, "is not in edit or insert mode");
}

// Moving away from an edited record keeps what was typed, as a dataset does.
void Table::Impl::CheckBrowseMode() {
    CheckActive();
    if (state == EditState::Edit || state == EditState::Insert)
        owner->Post();
}

// Range placeholders always come before those of `extra`, matching BindRange binding from 1. With
// a range and extra "rowid <= ?" the result is " WHERE <range> AND rowid <= ?".
std::string Table::Impl::Where(const std::string& extra, bool seeking) const {
    std::string where;
    if (hasRange)
        where = seeking ? rangeFilter : rangeWhere;
    if (!extra.empty())
        where += (where.empty() ? "" : " AND ") + extra;
    return where.empty() ? "" : " WHERE " + where;
}

// Binds the lower bound, then the upper bound, as the range SQL lists them, and returns the next
// free index: with one `from` value and two `to` values, starting at 1, it binds 1 to 3 and
// returns 4.
int Table::Impl::BindRange(Statement& statement, int first) const {
    if (!hasRange)
        return first;
    for (const auto& v : rangeFrom)
        statement.Bind(first++, v);
    for (const auto& v : rangeTo)
        statement.Bind(first++, v);
    return first;
}

// When there is no row, rowid and values stay as they were.
bool Table::Impl::ReadRow(Statement& statement) {
    if (!statement.Step(name))
        return false;
    rowid = statement.ColumnInteger(0);
    for (std::size_t i = 0; i < values.size(); ++i)
        statement.ColumnInto(static_cast<int>(i + 1), values[i]);
    eof = bof = false;
    return true;
}

// Loads by row id alone, with no range applied; false when the row is gone.
bool Table::Impl::LoadRow(std::int64_t id) {
    StatementRun run(Kept(loadRow, [&] {
        return "SELECT " + selectList + " FROM " + Quote(name) + " WHERE rowid=?";
    }));
    run->Bind(1, Value(static_cast<long long>(id)));
    return ReadRow(*run.operator->());
}

void Table::Impl::SetNoRecord() {
    rowid.reset();
    std::fill(values.begin(), values.end(), Value());
    eof = bof = true;
    position = -1;
}

// Rebuilds the list and records the generation. The current record's place is found again by a
// linear search, and position is -1 when it is not in the list, for example outside the range.
void Table::Impl::Materialize() {
    StatementRun run(
        connection->Prepare("SELECT rowid FROM " + Quote(name) + Where() + orderBy, name));
    BindRange(*run.operator->(), 1);
    list.clear();
    while (run->Step(name))
        list.push_back(run->ColumnInteger(0));
    listValid = true;
    listGeneration = connection->Generation();
    position = -1;
    if (rowid) {
        auto it = std::find(list.begin(), list.end(), *rowid);
        if (it != list.end())
            position = it - list.begin();
    }
}

// Rebuilds only when the list was invalidated or the connection's generation moved since it was
// built.
void Table::Impl::EnsureList() {
    if (!listValid || listGeneration != connection->Generation())
        Materialize();
}

// Rows that can no longer be loaded are skipped, and a start outside the list returns false.
bool Table::Impl::LoadFromList(std::ptrdiff_t from, int direction) {
    for (std::ptrdiff_t i = from; i >= 0 && i < static_cast<std::ptrdiff_t>(list.size());
         i += direction) {
        if (LoadRow(list[static_cast<std::size_t>(i)])) {
            position = i;
            return true;
        }
    }
    return false;
}

bool Table::Impl::ListCurrent() const {
    return listValid && listGeneration == connection->Generation();
}

void Table::Impl::DeleteRow(std::int64_t id) {
    StatementRun run(connection->Prepare("DELETE FROM " + Quote(name) + " WHERE rowid=?", name));
    run->Bind(1, Value(static_cast<long long>(id)));
    run->Step(name);
    connection->Touch(name);
}

// Advancing listGeneration past this table's own delete keeps the list usable after erasing just
// one entry. Example: list {4, 7, 9} on 7 becomes {4, 9} and loads 9; on 9 it becomes {4, 7},
// finds nothing forward, then loads 7 backward with Eof set.
void Table::Impl::DeleteInList() {
    EnsureList();
    DeleteRow(*rowid);
    listGeneration = connection->Generation();
    std::ptrdiff_t at = position;
    if (at >= 0)
        list.erase(list.begin() + at);
    else
        at = 0;
    if (LoadFromList(at, 1))
        return;
    if (LoadFromList(static_cast<std::ptrdiff_t>(list.size()) - 1, -1)) {
        eof = true;
        return;
    }
    SetNoRecord();
}

// Without a list (after FindKey) the following record is one index seek
// away; rebuilding the list instead made each delete read the whole order.
void Table::Impl::DeleteAndSeek() {
    // The key must be read from the values before the row is deleted; it is the order field values
    // followed by the row id, or just the row id in row order.
    std::vector<Value> key;
    if (!rowOrder) {
        for (auto column : orderColumns)
            key.push_back(values[column]);
    }
    key.emplace_back(static_cast<long long>(*rowid));
    DeleteRow(*rowid);
    listValid = false;
    position = -1;
    // Strictly after the deleted key, so the next record in order; failing that, the last one,
    // with Eof.
    if (SeekAfter(key))
        return;
    if (SeekLast()) {
        eof = true;
        return;
    }
    SetNoRecord();
}

// A NULL makes a row-value comparison unknown, so such a key cannot be
// sought from.
bool Table::Impl::KeyHasNull() const {
    // In row order the key is the row id alone, which is never NULL.
    return !rowOrder && std::any_of(orderColumns.begin(), orderColumns.end(),
                                    [&](std::size_t column) { return values[column].IsNull(); });
}

// Uses the filter form of the range and binds the range values before the key values, matching the
// SQL's placeholder order.
bool Table::Impl::SeekAfter(const std::vector<Value>& key) {
    StatementRun run(connection->Prepare(
        "SELECT " + selectList + " FROM " + Quote(name) +
            Where(orderKey + " > " + Placeholders(key.size()), true) + orderBy + " LIMIT 1",
        name));
    int next = BindRange(*run.operator->(), 1);
    for (const auto& v : key)
        run->Bind(next++, v);
    return ReadRow(*run.operator->());
}

bool Table::Impl::SeekLast() {
    StatementRun run(connection->Prepare("SELECT " + selectList + " FROM " + Quote(name) + Where() +
                                             orderByDescending + " LIMIT 1",
                                         name));
    BindRange(*run.operator->(), 1);
    return ReadRow(*run.operator->());
}

void Table::Impl::BindFieldValue(Statement& statement, int at, std::size_t field) const {
    const FieldDef& f = def.fields[field];
    const Value& v = values[field];
    // A NULL String field is written as an empty string; other values are bound with the field's
    // declared type.
    if (v.IsNull() && f.type == FieldType::String)
        statement.Bind(at, Value(""));
    else
        statement.Bind(at, v, f.type);
}

// Only the order columns are compared; `before` must be laid out like `values`.
bool Table::Impl::OrderKeyChanged(const std::vector<Value>& before) const {
    for (auto column : orderColumns) {
        if (!(before[column] == values[column]))
            return true;
    }
    return false;
}

Table::Table(Database& database, std::string tableName)
    : impl_(std::make_unique<Impl>(database, std::move(tableName))) {
    // The back pointer lets CheckBrowseMode call Post and lets the connection reach this Table
    // through Owner().
    impl_->owner = this;
}

Table::Table(Database& database, std::string tableName, Access access, bool exclusive)
    : Table(database, std::move(tableName)) {
    Open(access, exclusive);
}

Table::~Table() = default;

void Table::Open(Access access, bool exclusive) {
    impl_->Open(access, exclusive);
}

// Closing abandons a pending edit, while navigation would post it.
void Table::Close() {
    if (impl_->state == EditState::Edit || impl_->state == EditState::Insert)
        Cancel();
    impl_->Close();
}

bool Table::Active() const {
    return impl_->active;
}
bool Table::ReadOnly() const {
    return impl_->readOnly;
}
bool Table::Exclusive() const {
    return impl_->exclusive;
}
const std::string& Table::TableName() const {
    return impl_->name;
}

const TableDef& Table::Definition() const {
    impl_->CheckActive();
    return impl_->def;
}

bool Table::HasField(const std::string& fieldName) const {
    impl_->CheckActive();
    return std::any_of(impl_->def.fields.begin(), impl_->def.fields.end(), [&](const FieldDef& f) {
        return platform::SameTextAscii(f.name, fieldName);
    });
}

// The setting is kept even while closed and applied by Open; when active, a pending edit is posted
// first, then the order is rebuilt and the range dropped.
void Table::SetIndex(const std::string& indexName) {
    impl_->indexName = indexName;
    impl_->requestedFields.clear();
    if (impl_->active) {
        impl_->CheckBrowseMode();
        impl_->ApplyOrder();
    }
}

void Table::SetIndexFields(const std::vector<std::string>& fieldNames) {
    impl_->indexName.clear();
    impl_->requestedFields = fieldNames;
    if (impl_->active) {
        impl_->CheckBrowseMode();
        impl_->ApplyOrder();
    }
}

const std::string& Table::IndexName() const {
    return impl_->indexName;
}

const std::vector<std::string>& Table::IndexFields() const {
    return impl_->orderFields;
}

bool Table::FindKey(const std::vector<Value>& key) {
    Impl& t = *impl_;
    t.CheckBrowseMode();
    if (key.empty() || key.size() > t.orderFields.size())
        t.Fail(ErrorCode::InvalidValue,
               "has no index order for a key of " + std::to_string(key.size()) + " values");
    // One prepared statement per key length, made on first use. It matches equality on the leading
    // order fields and takes the first row in the full order.
    Statement*& statement = t.findKey[key.size()];
    if (!statement) {
        std::string where;
        for (std::size_t i = 0; i < key.size(); ++i)
            where += (i ? " AND " : "") + Quote(t.orderFields[i]) + "=?";
        statement = &t.connection->Prepare("SELECT " + t.selectList + " FROM " + Quote(t.name) +
                                               " WHERE " + where + t.orderBy + " LIMIT 1",
                                           t.name);
    }
    StatementRun run(*statement);
    for (std::size_t i = 0; i < key.size(); ++i)
        run->BindUnchanged(static_cast<int>(i + 1), key[i]);
    if (!t.ReadRow(*run.operator->()))
        return false;
    // The list no longer records the position of the found row, so the next scan rebuilds it, and
    // Delete takes the seek path.
    t.listValid = false;
    return true;
}

void Table::SetRange(const std::vector<Value>& from, const std::vector<Value>& to) {
    Impl& t = *impl_;
    t.CheckBrowseMode();
    // Only true when no order fields exist at all; an AutoInc order still allows a range on the
    // row id.
    if (t.rowOrder && t.orderFields.empty())
        t.Fail(ErrorCode::NoSuchIndex, "has no index selected for a range");
    if (from.empty() || to.empty() || from.size() > t.orderFields.size() ||
        to.size() > t.orderFields.size())
        t.Fail(ErrorCode::InvalidValue, "cannot take a range of this many values");
    t.rangeFrom = from;
    t.rangeTo = to;
    // A bound naming fewer fields compares only those, so it includes every row with that prefix:
    // for order (host, path), to {"b"} keeps all rows whose host is "b".
    const std::string upper = RowValue(t.orderFields, to.size()) + " <= " + Placeholders(to.size());
    t.rangeWhere =
        RowValue(t.orderFields, from.size()) + " >= " + Placeholders(from.size()) + " AND " + upper;
    t.rangeFilter = "NOT (" + RowValue(t.orderFields, from.size()) + " < " +
                    Placeholders(from.size()) + ") AND " + upper;
    t.hasRange = true;
    t.listValid = false;
    First();
}

void Table::CancelRange() {
    Impl& t = *impl_;
    t.CheckBrowseMode();
    t.hasRange = false;
    t.rangeWhere.clear();
    t.rangeFilter.clear();
    t.listValid = false;
}

// Always rebuilds the list, so rows written by other processes show up; Bof is set even when a
// record was found.
void Table::First() {
    Impl& t = *impl_;
    t.CheckBrowseMode();
    t.Materialize();
    if (!t.LoadFromList(0, 1))
        t.SetNoRecord();
    t.bof = true;
}

void Table::Last() {
    Impl& t = *impl_;
    t.CheckBrowseMode();
    t.Materialize();
    if (!t.LoadFromList(static_cast<std::ptrdiff_t>(t.list.size()) - 1, -1))
        t.SetNoRecord();
    t.eof = true;
}

void Table::Next() {
    Impl& t = *impl_;
    t.CheckBrowseMode();
    if (!t.rowid) {
        t.eof = true;
        return;
    }
    t.EnsureList();
    if (t.LoadFromList(t.position + 1, 1))
        return;
    // LoadRow clears Eof and Bof, so Eof is set again afterwards; the cursor rereads the last
    // record and stays on it.
    t.eof = true;
    if (!t.LoadRow(*t.rowid))
        t.SetNoRecord();
    t.eof = true;
}

void Table::Prior() {
    Impl& t = *impl_;
    t.CheckBrowseMode();
    if (!t.rowid) {
        t.bof = true;
        return;
    }
    t.EnsureList();
    // With position -1 (the current row is not in the list) there is nothing before it, so the
    // cursor stays and Bof is set.
    if (t.position >= 0 && t.LoadFromList(t.position - 1, -1))
        return;
    if (!t.LoadRow(*t.rowid))
        t.SetNoRecord();
    t.bof = true;
}

void Table::ForEach(const std::function<void()>& visit) {
    Impl& t = *impl_;
    t.CheckBrowseMode();
    try {
        StatementRun run(t.connection->Prepare(
            "SELECT " + t.selectList + " FROM " + Quote(t.name) + t.Where() + t.orderBy, t.name));
        t.BindRange(*run.operator->(), 1);
        while (t.ReadRow(*run.operator->())) {
            // Position -1 marks the visited row as not placed in the list.
            t.position = -1;
            visit();
        }
    } catch (...) {
        // Whether it ends normally or by an exception, no record is left current.
        t.SetNoRecord();
        throw;
    }
    t.SetNoRecord();
}

bool Table::Eof() const {
    return impl_->eof;
}
bool Table::Bof() const {
    return impl_->bof;
}

bool Table::IsEmpty() {
    return RecordCount() == 0;
}

void Table::Refresh() {
    Impl& t = *impl_;
    t.CheckBrowseMode();
    t.Materialize();
    // The current record is kept if it still exists; otherwise the cursor goes to the first
    // record.
    if (t.rowid && t.LoadRow(*t.rowid))
        return;
    First();
}

int Table::RecordCount() {
    Impl& t = *impl_;
    t.CheckActive();
    // Counts within the range only.
    StatementRun run(
        t.connection->Prepare("SELECT count(*) FROM " + Quote(t.name) + t.Where(), t.name));
    t.BindRange(*run.operator->(), 1);
    run->Step(t.name);
    return static_cast<int>(run->ColumnInteger(0));
}

int Table::RecNo() {
    Impl& t = *impl_;
    t.CheckActive();
    // A record being inserted is not stored yet, so it has no number.
    if (!t.rowid || t.state == EditState::Insert)
        return 0;
    // In row order the number is the count of rows in range with a row id up to the current one:
    // ids 3, 5, 9 with 9 current give 3.
    if (t.rowOrder) {
        StatementRun run(t.connection->Prepare(
            "SELECT count(*) FROM " + Quote(t.name) + t.Where("rowid <= ?"), t.name));
        int next = t.BindRange(*run.operator->(), 1);
        run->Bind(next, Value(static_cast<long long>(*t.rowid)));
        run->Step(t.name);
        return static_cast<int>(run->ColumnInteger(0));
    }
    t.EnsureList();
    return t.position < 0 ? 0 : static_cast<int>(t.position + 1);
}

bool Table::GoTo(int recNo) {
    Impl& t = *impl_;
    t.CheckBrowseMode();
    if (recNo < 1)
        return false;
    if (t.rowOrder) {
        // Record n is found with OFFSET n - 1 in row id order inside the range; when no row
        // exists, the cursor stays where it was.
        StatementRun run(t.connection->Prepare("SELECT rowid FROM " + Quote(t.name) + t.Where() +
                                                   " ORDER BY rowid LIMIT 1 OFFSET ?",
                                               t.name));
        int next = t.BindRange(*run.operator->(), 1);
        run->Bind(next, Value(recNo - 1));
        if (!run->Step(t.name))
            return false;
        std::int64_t id = run->ColumnInteger(0);
        run->Reset();
        t.listValid = false;
        return t.LoadRow(id);
    }
    t.EnsureList();
    if (recNo > static_cast<int>(t.list.size()))
        return false;
    return t.LoadFromList(recNo - 1, 1);
}

std::int64_t Table::Bookmark() const {
    return impl_->rowid.value_or(0);
}

bool Table::GotoBookmark(std::int64_t bookmark) {
    Impl& t = *impl_;
    t.CheckBrowseMode();
    t.EnsureList();
    // The bookmark must be in the current list, so a row outside the range is refused even though
    // it exists.
    auto it = std::find(t.list.begin(), t.list.end(), bookmark);
    if (it == t.list.end() || !t.LoadRow(bookmark))
        return false;
    t.position = it - t.list.begin();
    return true;
}

void Table::Append() {
    Impl& t = *impl_;
    t.CheckWritable();
    t.CheckBrowseMode();
    // The current values and row id are saved so Cancel can return to the record; the fields start
    // as nulls.
    t.saved = t.values;
    t.savedRowid = t.rowid;
    std::fill(t.values.begin(), t.values.end(), Value());
    t.state = EditState::Insert;
}

void Table::Edit() {
    Impl& t = *impl_;
    t.CheckWritable();
    // A repeated Edit returns at once and does not overwrite `saved`.
    if (t.state == EditState::Edit || t.state == EditState::Insert)
        return;
    if (!t.rowid)
        t.Fail(ErrorCode::WrongState, "has no current record to edit");
    t.saved = t.values;
    t.state = EditState::Edit;
}

void Table::Post() {
    Impl& t = *impl_;
    t.CheckEditing();
    const auto& fields = t.def.fields;
    // The generation is taken before writing, so keepList below can tell whether the list was
    // current before this Post.
    std::uint64_t before = t.connection->Generation();
    std::int64_t id = 0;
    if (t.state == EditState::Insert) {
        StatementRun run(t.Kept(t.insertRow, [&] {
            std::string columns;
            for (const auto& field : fields)
                columns += (columns.empty() ? "" : ", ") + Quote(field.name);
            return "INSERT INTO " + Quote(t.name) + " (" + columns + ") VALUES " +
                   Placeholders(fields.size());
        }));
        for (std::size_t i = 0; i < fields.size(); ++i)
            t.BindFieldValue(*run.operator->(), static_cast<int>(i + 1), i);
        run->Step(t.name);
        // The new row's id comes from the connection's last insert.
        id = t.connection->LastInsertRowid();
    } else {
        StatementRun run(t.Kept(t.updateRow, [&] {
            std::string assignments;
            for (const auto& field : fields)
                assignments += (assignments.empty() ? "" : ", ") + Quote(field.name) + "=?";
            return "UPDATE " + Quote(t.name) + " SET " + assignments + " WHERE rowid=?";
        }));
        for (std::size_t i = 0; i < fields.size(); ++i)
            t.BindFieldValue(*run.operator->(), static_cast<int>(i + 1), i);
        run->Bind(static_cast<int>(fields.size() + 1), Value(static_cast<long long>(*t.rowid)));
        run->Step(t.name);
        id = *t.rowid;
    }
    // Only an update that left the order key unchanged, on a list that was current, keeps the
    // list; its generation then moves past this Post's Touch. Every insert invalidates the list.
    bool keepList = t.state == EditState::Edit && t.listValid && t.listGeneration == before &&
                    !t.OrderKeyChanged(t.saved);
    t.connection->Touch(t.name);
    t.state = EditState::Browse;
    // Rereads the stored row, so the values hold exactly what was written.
    t.LoadRow(id);
    if (keepList)
        t.listGeneration = t.connection->Generation();
    else
        t.listValid = false;
}

// Needs no active table; in Browse state nothing changes.
void Table::Cancel() {
    Impl& t = *impl_;
    if (t.state == EditState::Insert) {
        t.values = t.saved;
        t.rowid = t.savedRowid;
    } else if (t.state == EditState::Edit) {
        t.values = t.saved;
    }
    if (t.active)
        t.state = EditState::Browse;
}

void Table::Delete() {
    Impl& t = *impl_;
    t.CheckWritable();
    // Deleting a record that is being inserted only discards it.
    if (t.state == EditState::Insert) {
        Cancel();
        return;
    }
    if (t.state == EditState::Edit)
        Cancel();
    if (!t.rowid)
        t.Fail(ErrorCode::WrongState, "has no current record to delete");
    // The list path applies when the list is current or the key holds a NULL and cannot be sought
    // from; otherwise the next record is found by a seek.
    if (t.ListCurrent() || t.KeyHasNull())
        t.DeleteInList();
    else
        t.DeleteAndSeek();
}

void Table::EmptyTable() {
    Impl& t = *impl_;
    t.CheckWritable();
    t.CheckBrowseMode();
    // Deletes every row, whatever the range; Touch makes other cursors rebuild their lists, and
    // First then finds no record.
    t.connection->Exec("DELETE FROM " + Quote(t.name), t.name);
    t.connection->Touch(t.name);
    First();
}

EditState Table::State() const {
    return impl_->state;
}

Field Table::FieldByName(const std::string& fieldName) {
    return Field(*this, FieldIndex(fieldName));
}

std::size_t Table::FieldIndex(const std::string& fieldName) const {
    const auto& fields = impl_->def.fields;
    impl_->CheckActive();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Field names match ASCII case-insensitively, as ApplyOrder and HasField match them.
        if (platform::SameTextAscii(fields[i].name, fieldName))
            return i;
    }
    impl_->Fail(ErrorCode::NoSuchField, "has no field \"" + fieldName + "\"");
}

void Table::FlushBuffers() {
    impl_->CheckActive();
    impl_->connection->Flush(impl_->name);
}

} // namespace platform::db
