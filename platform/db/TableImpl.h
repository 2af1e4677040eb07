#pragma once

#include "platform/db/Connection.h"
#include "platform/db/Table.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::db {

// The cursor behind Table. The order of the records is cached as a list of
// row ids, built when a scan starts and kept while nobody writes through
// the connection; lookups never need it.
struct Table::Impl : detail::TableCursor {
    Impl(Database& database, std::string tableName);
    ~Impl() override;

    void CloseFromConnection() override { Close(); }
    void ResyncFromConnection() override;
    void ReopenFromConnection() override;
    Table* Owner() const override { return owner; }

    void Open(Access access, bool exclusive);
    void Close();
    void ApplyOrder();

    [[noreturn]] void Fail(ErrorCode code, const std::string& what) const;
    void CheckActive() const;
    void CheckWritable() const;
    void CheckEditing() const;
    void CheckBrowseMode();

    // seeking: the range as rangeFilter.
    std::string Where(const std::string& extra = {}, bool seeking = false) const;
    int BindRange(detail::Statement& statement, int first) const;
    // Makes the statement's next row (row id, then the fields) current.
    bool ReadRow(detail::Statement& statement);
    bool LoadRow(std::int64_t rowid);
    void SetNoRecord();
    void Materialize();
    void EnsureList();
    // Moves to the first loadable row at list position `from`, stepping by
    // `direction`; false when there is none.
    bool LoadFromList(std::ptrdiff_t from, int direction);
    bool ListCurrent() const;
    // Deletes the current record and moves to the one after it in the
    // order (the new last one, with Eof, when none follows).
    void DeleteInList();
    void DeleteAndSeek();
    bool KeyHasNull() const;
    // Moves to the first record of the range after `key` (order values,
    // then the row id); false when there is none.
    bool SeekAfter(const std::vector<Value>& key);
    bool SeekLast();
    void DeleteRow(std::int64_t id);
    void BindFieldValue(detail::Statement& statement, int position, std::size_t field) const;
    bool OrderKeyChanged(const std::vector<Value>& before) const;

    Table* owner = nullptr;
    Database* database;
    std::string name;
    std::shared_ptr<detail::Connection> connection;
    bool active = false;
    bool readOnly = false;
    bool exclusive = false;
    Descriptor lockFd;
    TableDef def;
    std::string selectList;

    std::string indexName;
    std::vector<std::string> requestedFields;
    std::vector<std::string> orderFields;
    std::vector<std::size_t> orderColumns;
    bool rowOrder = true;
    std::string orderBy;
    std::string orderByDescending;
    // The order key as a row value, row id last: "("host", "path", rowid)".
    std::string orderKey;

    bool hasRange = false;
    std::vector<Value> rangeFrom;
    std::vector<Value> rangeTo;
    std::string rangeWhere;
    // The same range in a form the engine does not seek on, so a seek from
    // a key inside it starts at the key rather than at the range's start.
    std::string rangeFilter;

    std::optional<std::int64_t> rowid;
    std::vector<Value> values;
    bool eof = true;
    bool bof = true;
    EditState state = EditState::Inactive;
    std::vector<Value> saved;
    std::optional<std::int64_t> savedRowid;

    std::vector<std::int64_t> list;
    bool listValid = false;
    std::uint64_t listGeneration = 0;
    std::ptrdiff_t position = -1;

    std::vector<detail::Statement*> findKey;
    // The statements of a row by id, an insert and an update, made once
    // while the table is open: a visit's append need not build and look up
    // their text again.
    detail::Statement* loadRow = nullptr;
    detail::Statement* insertRow = nullptr;
    detail::Statement* updateRow = nullptr;
    template <typename Sql> detail::Statement& Kept(detail::Statement*& kept, Sql sql) {
        if (!kept)
            kept = &connection->Prepare(sql(), name);
        return *kept;
    }
    void ForgetStatements();
};

} // namespace platform::db
