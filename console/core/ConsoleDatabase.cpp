#include "console/core/ConsoleDatabase.h"

#include "foundation/core/InternalError.h"
#include "platform/db/DatabaseError.h"

namespace console {

using platform::db::Access;
using platform::db::Table;

ConsoleDatabase::ConsoleDatabase(std::string dbDir, std::string password)
    : dbMain_(std::move(dbDir), std::move(password)), transactions_(dbMain_),
      tblDictionary_(dbMain_, "appdict") {}

foundation::TDBDictionary& ConsoleDatabase::DBDictionary() {
    if (!tblDictionary_.Active()) {
        tblDictionary_.Open(Access::ReadOnly);
        dictionary_.SetSrcDataSet(&tblDictionary_);
    }
    return dictionary_;
}

std::unique_ptr<Table> ConsoleDatabase::NewTable(const std::string& tableName, int keyValue) {
    auto table = std::make_unique<Table>(dbMain_, tableName);
    if (keyValue != -1) {
        table->Open(Access::ReadWrite);
        table->SetRange({platform::db::Value(keyValue)}, {platform::db::Value(keyValue)});
    }
    return table;
}

int ConsoleDatabase::ExecSQL(const std::string& statement,
                             const std::vector<platform::db::Value>& params) {
    return dbMain_.ExecSQL(statement, params);
}

void ConsoleDatabase::EmptyTable(const std::string& tableName) {
    Table table(dbMain_, tableName);
    try {
        table.Open(Access::ReadWrite, true);
        table.EmptyTable();
        return;
    } catch (const platform::db::DatabaseError&) {
        table.Close();
    }
    table.Open(Access::ReadWrite);
    for (table.First(); !table.Eof();)
        table.Delete();
}

int ConsoleDatabase::TableRecordCount(const std::string& tableName) {
    return dbMain_.TableRecordCount(tableName);
}

namespace {

// The names as a comma text: a name with a blank, comma or quote is quoted.
std::string CommaText(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        if (!text.empty())
            text += ',';
        if (name.find_first_of(" ,\"") == std::string::npos) {
            text += name;
            continue;
        }
        text += '"';
        for (char c : name)
            text += c == '"' ? std::string("\"\"") : std::string(1, c);
        text += '"';
    }
    return text;
}

} // namespace

void ConsoleDatabase::CheckTransactionsClosed() const {
    if (!transactions_.Names().empty())
        foundation::RaiseInternalError("ZRT46", "Nie wszystkie transakcje zostaly zakończone: " +
                                                    CommaText(transactions_.Names()));
}

void ConsoleDatabase::DisconnectAll() {
    CheckTransactionsClosed();
    openDataSets_.clear();
    for (Table* table : dbMain_.OpenTables())
        openDataSets_.push_back(
            {table, table->ReadOnly() ? Access::ReadOnly : Access::ReadWrite, table->Exclusive()});
    dbMain_.Disconnect();
}

void ConsoleDatabase::ReconnectAll() {
    dbMain_.Disconnect();
    dbMain_.Connect();
    for (const auto& dataSet : openDataSets_)
        dataSet.table->Open(dataSet.access, dataSet.exclusive);
}

} // namespace console
