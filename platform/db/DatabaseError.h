#pragma once

#include <stdexcept>
#include <string>

namespace platform::db {

enum class ErrorCode {
    MissingFolder, // the database folder does not exist
    MissingFile,   // the folder holds no database file
    Unreadable,    // wrong password, or the file's first page is damaged
    Locked,        // another process holds the database or the table
    Damaged,       // a page of the file cannot be read
    NoSuchTable,
    TableExists,
    NoSuchField,
    NoSuchIndex,
    KeyViolation, // a unique index refuses the row
    InvalidValue, // a text a field cannot take
    ReadOnly,     // a write on a table opened read-only
    WrongState,   // not editing, no current record, table closed
    NoTransaction,
    TransactionActive,
    Engine, // anything else the engine reports
};

// Every failure of the database layer. The message names the table (or the
// database file when no table is involved) so a report tells what to repair.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(ErrorCode code, std::string tableName, const std::string& message);

    ErrorCode Code() const { return code_; }
    // Empty when the failure concerns the database as a whole.
    const std::string& TableName() const { return tableName_; }

private:
    ErrorCode code_;
    std::string tableName_;
};

} // namespace platform::db
