#pragma once

#include "platform/db/Database.h"

#include <string>
#include <vector>

namespace console {

// Transactions a dialog groups its edits in, nested by name: only the
// outermost start and the last commit reach the database, and the database
// has a transaction open exactly while a name is open. The names only tell
// a reader which dialog left one open.
class NamedTransactions {
public:
    explicit NamedTransactions(platform::db::Database& database) : database_(database) {}
    NamedTransactions(const NamedTransactions&) = delete;
    NamedTransactions& operator=(const NamedTransactions&) = delete;

    void StartTransaction(const std::string& name);
    // Closes the last name opened (names are not compared); the last one
    // commits and flushes. Throws std::out_of_range when none is open.
    void CommitTransaction();
    // Closes every name and rolls the database back; the database's error
    // when it has no transaction.
    void RollbackTransactions();

    // Open names, oldest first.
    const std::vector<std::string>& Names() const { return names_; }

private:
    platform::db::Database& database_;
    std::vector<std::string> names_;
};

} // namespace console
