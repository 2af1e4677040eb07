#pragma once

#include "platform/db/Database.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace console {

// A private copy of the tables the options dialog shows and changes. The
// dialog edits the copy, so the database takes no write lock while the
// dialog is open (the parent may leave it open for minutes) and the agent
// goes on writing its visit log and minutes. At OK the changed rows reach
// the database in one short transaction; Cancel only drops the copy.
class TOptionsStage {
public:
    explicit TOptionsStage(platform::db::Database& Database);
    ~TOptionsStage();
    TOptionsStage(const TOptionsStage&) = delete;
    TOptionsStage& operator=(const TOptionsStage&) = delete;

    platform::db::Database& Staged() { return *staged_; }
    // Deletes and updates in the database the rows (by record number) the
    // copy lost or changed since it was taken, and inserts the rows it
    // gained as new rows. The caller holds the transaction.
    void Apply();

private:
    using Rows = std::map<std::int64_t, std::vector<platform::db::Value>>;
    struct TStagedTable {
        std::string name;
        std::vector<std::string> columns;
        // The columns a new row is written with: not its record number nor
        // a key the database assigns, which another writer may have taken
        // meanwhile.
        std::vector<std::size_t> given;
        Rows taken;
    };

    TStagedTable Copy(const std::string& TableName);
    void ApplyTable(const TStagedTable& Table);

    platform::db::Database& database_;
    std::string folder_;
    std::unique_ptr<platform::db::Database> staged_;
    std::vector<TStagedTable> tables_;
};

} // namespace console
