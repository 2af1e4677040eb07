#pragma once

#include "platform/db/Database.h"
#include "platform/db/Table.h"

#include <cstdint>
#include <string>
#include <vector>

// The parent's own addresses of table userurl as the options dialog lists
// them: the forbidden ones (allow false) or the allowed ones (allow true),
// each shown as host + path + document.
namespace console {

struct TUserAddressRow {
    std::int32_t Id = 0; // id_userurl
    std::string CalcUrl;
    std::string Category;

    bool operator==(const TUserAddressRow&) const = default;
};

// host + path + document.
std::string CalcUrl(const std::string& Host, const std::string& Path, const std::string& Document);

// One list over userurl (tblNotAllowed or tblAllowed): the index on allow,
// limited to the list's value. Rows are read at Open and Refresh.
class TUserAddressList {
public:
    TUserAddressList(platform::db::Database& Database, bool Allow);

    // OpenAddressList: opens the table, sets the order and the range and
    // reads the rows.
    void Open();
    void Close();
    bool Active() const { return table_.Active(); }
    void Refresh();

    bool Allow() const { return allow_; }
    const std::vector<TUserAddressRow>& Rows() const { return rows_; }
    int RecordCount() const { return static_cast<int>(rows_.size()); }
    // Deletes the row of that position (0-based) and flushes; the rows are
    // read again.
    void Delete(int Row);

private:
    void ReadRows();

    platform::db::Table table_;
    bool allow_;
    std::vector<TUserAddressRow> rows_;
};

// DeleteAddress: the other list is closed while the row of List goes, and
// opened again however the delete ends.
void DeleteAddress(TUserAddressList& List, int Row, TUserAddressList& Other);

} // namespace console
