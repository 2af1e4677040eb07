#pragma once

#include "console/core/NamedTransactions.h"
#include "foundation/core/TDBDictionary.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"

#include <memory>
#include <string>
#include <vector>

namespace console {

// The database side of the console's data module: the database of the DB
// folder (dbMain), its named transactions, the dictionary of captions and
// the small table operations the windows use. Qt-free; TdmMain owns one.
class ConsoleDatabase {
public:
    ConsoleDatabase(std::string dbDir, std::string password);
    ConsoleDatabase(const ConsoleDatabase&) = delete;
    ConsoleDatabase& operator=(const ConsoleDatabase&) = delete;

    platform::db::Database& dbMain() { return dbMain_; }
    NamedTransactions& Transactions() { return transactions_; }
    // The dictionary (table appdict), read at the first question.
    foundation::TDBDictionary& DBDictionary();

    // A table of the database. keyValue -1: not opened; any other value:
    // opened and limited to the rows whose primary key equals it.
    std::unique_ptr<platform::db::Table> NewTable(const std::string& tableName, int keyValue);
    // One statement; parameters are bound. Returns the rows changed.
    int ExecSQL(const std::string& statement, const std::vector<platform::db::Value>& params = {});
    // Empties the table at once when nobody else has it open, else row by row.
    void EmptyTable(const std::string& tableName);
    int TableRecordCount(const std::string& tableName);

    // Internal error ZRT46 naming the open transactions, when there are any.
    void CheckTransactionsClosed() const;
    // Remembers the open tables (FOpenDataSets) and disconnects; refused
    // (nothing changes) while a named transaction is open.
    void DisconnectAll();
    // Connects again and reopens the remembered tables, in their order.
    void ReconnectAll();

    struct OpenDataSet {
        platform::db::Table* table;
        platform::db::Access access;
        bool exclusive;
    };
    const std::vector<OpenDataSet>& FOpenDataSets() const { return openDataSets_; }

private:
    platform::db::Database dbMain_;
    NamedTransactions transactions_;
    platform::db::Table tblDictionary_;
    foundation::TDBDictionary dictionary_;
    std::vector<OpenDataSet> openDataSets_;
};

} // namespace console
