#pragma once

#include "platform/db/TableDef.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::db {

class Table;

// A field of a table's current record, as FieldByName gives it. Reading an
// empty (never written) value gives the empty value of its kind: "", 0,
// false, 0.0. Writing needs the table in Append or Edit state.
class Field {
public:
    Field(Table& table, std::size_t index) : table_(&table), index_(index) {}

    const std::string& FieldName() const;
    FieldType DataType() const;
    int Size() const;

    // True for a value never written; a String field is also empty when it
    // holds "" (the two are one value, as keys compare them).
    bool IsNull() const;

    // Booleans read "True"/"False", numbers in decimal, date-times as
    // "YYYY-MM-DD HH:MM:SS".
    std::string AsString() const;
    int AsInteger() const;
    std::int64_t AsLargeInt() const;
    bool AsBoolean() const;
    double AsDateTime() const;
    double AsFloat() const;
    std::string AsBlob() const;

    // Text converts to the field's kind ("" empties it; Booleans take
    // True/False/T/F/1/0 in any case); a String is cut to its size.
    void SetAsString(std::string_view text);
    void SetAsInteger(std::int64_t value);
    void SetAsBoolean(bool value);
    void SetAsDateTime(double value);
    void SetAsFloat(double value);
    void SetAsBlob(std::string_view bytes);
    void Clear();

private:
    Table* table_;
    std::size_t index_;
};

} // namespace platform::db
