#include "console/core/NamedTransactions.h"

#include <stdexcept>

namespace console {

void NamedTransactions::StartTransaction(const std::string& name) {
    names_.push_back(name);
    if (names_.size() != 1)
        return;
    try {
        database_.StartTransaction();
    } catch (...) {
        names_.pop_back();
        throw;
    }
}

void NamedTransactions::CommitTransaction() {
    if (names_.empty())
        throw std::out_of_range("List index out of bounds (-1)");
    std::string name = std::move(names_.back());
    names_.pop_back();
    if (!names_.empty())
        return;
    try {
        database_.Commit(true);
    } catch (...) {
        // Still open in the database: keep it open here too, so the
        // caller's rollback finds it.
        names_.push_back(std::move(name));
        throw;
    }
}

void NamedTransactions::RollbackTransactions() {
    names_.clear();
    database_.Rollback();
}

} // namespace console
