/*
 * Keeps an in-memory copy of the userurl rows whose allow field equals the list's value, read
 * through the table's range on allow. Open, Refresh and Delete each end by reading the rows again,
 * so rows_ follows the table after each of them. Close empties it.
 */
#include "console/core/UserAddressList.h"

#include <stdexcept>

namespace console {

using platform::db::Value;

std::string CalcUrl(const std::string& Host, const std::string& Path, const std::string& Document) {
    return Host + Path + Document;
}

TUserAddressList::TUserAddressList(platform::db::Database& Database, bool Allow)
    : table_(Database, "userurl"), allow_(Allow) {}

void TUserAddressList::Open() {
    // Open may be called on an open table; the index and range are then set again and the rows
    // reread.
    if (!table_.Active())
        table_.Open(platform::db::Access::ReadWrite);
    table_.SetIndexFields({"allow"});
    table_.SetRange({Value(allow_)}, {Value(allow_)});
    ReadRows();
}

void TUserAddressList::Close() {
    table_.Close();
    rows_.clear();
}

void TUserAddressList::Refresh() {
    table_.Refresh();
    ReadRows();
}

void TUserAddressList::ReadRows() {
    rows_.clear();
    table_.ForEach([this] {
        rows_.push_back(
            {table_.FieldByName("id_userurl").AsInteger(),
             CalcUrl(table_.FieldByName("host").AsString(), table_.FieldByName("path").AsString(),
                     table_.FieldByName("document").AsString()),
             table_.FieldByName("category").AsString()});
    });
}

// Row is a position in rows_, checked against the cached count; the table is then searched by that
// row's id from the first row of the range.
void TUserAddressList::Delete(int Row) {
    if (Row < 0 || Row >= RecordCount())
        throw std::out_of_range("No address row " + std::to_string(Row));
    const std::int32_t id = rows_[static_cast<std::size_t>(Row)].Id;
    table_.First();
    while (!table_.Eof() && table_.FieldByName("id_userurl").AsInteger() != id)
        table_.Next();
    // If the id is no longer in the table, nothing is deleted, but the rows are still read again.
    if (!table_.Eof()) {
        table_.Delete();
        table_.FlushBuffers();
    }
    ReadRows();
}

// Other is reopened on both paths, and the exception is rethrown only after that.
void DeleteAddress(TUserAddressList& List, int Row, TUserAddressList& Other) {
    Other.Close();
    try {
        List.Delete(Row);
    } catch (...) {
        Other.Open();
        throw;
    }
    Other.Open();
}

} // namespace console
