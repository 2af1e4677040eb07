#pragma once

#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "tests/common/FileText.h"
#include "tests/common/TestSandbox.h"

#include <memory>
#include <string>

namespace db_test {

// The installation's database password, as the build step uses it.
std::string TestPassword();

// A sandboxed installation with a DB folder: empty, or a copy of the
// shipped database.
class DbSandbox {
public:
    enum class Start { EmptyFolder, EmptySchema, Shipped };
    explicit DbSandbox(Start start = Start::EmptySchema);

    const std::string& DbDir() const { return dbDir_; }
    std::string DbFile() const { return dbDir_ + "/" + platform::db::Database::kFileName; }
    std::unique_ptr<platform::db::Database>
    Open(const std::string& password = TestPassword()) const;

private:
    testing_support::TestSandbox sandbox_;
    std::string dbDir_;
};

// Appends one sitelog row and returns its id.
int AddVisit(platform::db::Table& sitelog, int userId, int day, const std::string& site,
             const std::string& category, bool checked);

using testing_support::ReadFile;

} // namespace db_test
