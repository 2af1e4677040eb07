#pragma once

#include "platform/db/Field.h"
#include "platform/db/TableDef.h"
#include "platform/db/Value.h"

#include <cstdint>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::db {

class Database;

enum class Access { ReadOnly, ReadWrite };
enum class EditState { Inactive, Browse, Edit, Insert };

// A cursor on one table: an order (the primary order, a named index or a
// field list), an optional range on that order, and a current record.
//
// Navigation follows the classic dataset rules: First on an empty table sets
// both Eof and Bof; Next on the last record sets Eof and stays there; Last
// sets Eof; Delete leaves the cursor on the following record (Eof when there
// is none). Every Post goes to the file at once (inside a database transaction
// it waits for the commit); FlushBuffers makes it durable.
class Table {
public:
    Table(Database& database, std::string tableName);
    // Opens at once.
    Table(Database& database, std::string tableName, Access access, bool exclusive = false);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // exclusive: no other Table on this table may be open, in this process
    // or another; it fails with ErrorCode::Locked otherwise. Opening
    // connects the database when needed. The cursor starts on the first
    // record of the primary order.
    void Open(Access access = Access::ReadWrite, bool exclusive = false);
    void Close();
    bool Active() const;
    bool ReadOnly() const;
    bool Exclusive() const;
    const std::string& TableName() const;

    const TableDef& Definition() const;
    bool HasField(const std::string& fieldName) const;

    // The order of the cursor. "" selects the primary order (the table's
    // order when it has no primary index). Both cancel a range.
    void SetIndex(const std::string& indexName);
    // Orders by these fields; an index on them is used when there is one.
    void SetIndexFields(const std::vector<std::string>& fieldNames);
    const std::string& IndexName() const;
    const std::vector<std::string>& IndexFields() const;

    // Exact lookup of the first record whose leading order fields equal the
    // key (fewer values than fields match a prefix). Found: the cursor moves
    // there and true; else the cursor stays and false.
    bool FindKey(const std::vector<Value>& key);

    // Limits the cursor to the records whose order key lies between the two
    // bounds (inclusive; bounds may name the leading fields only) and moves
    // to the first of them.
    void SetRange(const std::vector<Value>& from, const std::vector<Value>& to);
    void CancelRange();

    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const;
    bool Bof() const;
    bool IsEmpty();
    // Re-reads the current record and the order (changes of other processes
    // become visible).
    void Refresh();
    // Makes each record of the order and range current in turn, front to
    // back, with one statement: for reading many rows, where First and Next
    // would look each one up. The visitor reads fields only (no writes, no
    // other cursor on this table); afterwards there is no current record.
    void ForEach(const std::function<void()>& visit);

    // Records in the range (all records without one).
    int RecordCount();
    // 1-based position of the current record in the cursor's order; in the
    // primary order of a table whose key only grows (AutoInc) a number stays
    // valid while rows are appended. 0 without a current record.
    int RecNo();
    // Moves to the record with that number; false (cursor unchanged) when
    // there is none.
    bool GoTo(int recNo);

    // The current record's identity, which stays valid across Close and
    // Open; 0 without a current record.
    std::int64_t Bookmark() const;
    // Makes the bookmarked record current; false (cursor unchanged) when it
    // is gone or outside the range.
    bool GotoBookmark(std::int64_t bookmark);

    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Empties the table (needs it opened exclusive).
    void EmptyTable();
    EditState State() const;

    Field FieldByName(const std::string& fieldName);
    // Index of a field in Definition().fields; throws NoSuchField.
    std::size_t FieldIndex(const std::string& fieldName) const;

    // Everything posted through this table is on the disk when it returns.
    void FlushBuffers();

private:
    friend class Field;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform::db
