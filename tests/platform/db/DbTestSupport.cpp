/*
 * Builds the database sandboxes the DB tests run in. Each DbSandbox makes a DB folder inside its
 * own test installation and fills it by Start mode: left empty, given the shipped tables plus the
 * user table, or given a copy of the shipped file. Open hands out a new connection to that folder
 * on every call. AddVisit fills one sitelog row from a few arguments.
 */
#include "tests/platform/db/DbTestSupport.h"

#include "console/core/CreateUserTable.h"
#include "console/core/Schema.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace db_test {

std::string TestPassword() {
    std::ifstream in(testing_support::SourcePath("data/settings/Secrets.ini"));
    const std::string key = "DatabasePassword=";
    for (std::string line; std::getline(in, line);) {
        // rfind at position 0 matches only a line that starts with the key, and the first such
        // line wins.
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    }
    throw std::runtime_error("no DatabasePassword in data/settings/Secrets.ini");
}

DbSandbox::DbSandbox(Start start) : dbDir_(sandbox_.InstallDir() + "DB") {
    std::filesystem::create_directories(dbDir_);
    if (start == Start::Shipped) {
        // Returns at once, so the copied file is not also given the empty schema.
        std::filesystem::copy_file(std::string(VIGILOR_SHIPPED_DB) + "/vigilor.db", DbFile());
        return;
    }
    // EmptyFolder takes neither branch and leaves the folder with no database file.
    if (start == Start::EmptySchema) {
        auto db = Open();
        db->Connect(true);
        for (const auto& def : console::ShippedTableDefs())
            db->CreateTable(def);
        // The user table is made apart from ShippedTableDefs, which the shipped file also lacks.
        console::CreateUserTable(*db);
    }
}

// Each call builds a separate Database, so two Opens are two connections to one folder.
std::unique_ptr<platform::db::Database> DbSandbox::Open(const std::string& password) const {
    return std::make_unique<platform::db::Database>(dbDir_, password);
}

int AddVisit(platform::db::Table& sitelog, int userId, int day, const std::string& site,
             const std::string& category, bool checked) {
    sitelog.Append();
    sitelog.FieldByName("user_id").SetAsInteger(userId);
    sitelog.FieldByName("date").SetAsInteger(day);
    sitelog.FieldByName("time").SetAsDateTime(day + 0.5);
    sitelog.FieldByName("site").SetAsString(site);
    sitelog.FieldByName("category").SetAsString(category);
    // A visit counts as forbidden exactly when it has a category: "P" gives true, "" gives false.
    sitelog.FieldByName("forbiden").SetAsBoolean(!category.empty());
    sitelog.FieldByName("checked").SetAsBoolean(checked);
    sitelog.Post();
    return sitelog.FieldByName("id_sitelog").AsInteger();
}

} // namespace db_test
