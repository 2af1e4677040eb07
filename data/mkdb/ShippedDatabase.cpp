#include "data/mkdb/ShippedDatabase.h"

#include "console/core/ChildInfo.h"
#include "console/core/CreateUserTable.h"
#include "console/core/Schema.h"
#include "foundation/core/PasswordHash.h"
#include "platform/codepage/Codepage.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "platform/sysroot/AsciiText.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace mkdb {

namespace fs = std::filesystem;
using platform::db::Access;
using platform::db::Database;
using platform::db::Table;

namespace {

struct SourceLine {
    int number;
    std::vector<std::string> fields;
};

// Data lines of a source file: '#' lines and empty lines are comments; every
// value must survive Windows-1250, which the filter and the files use.
std::vector<SourceLine> ReadSource(const fs::path& file, std::size_t columns) {
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("Cannot read " + file.string());
    std::vector<SourceLine> lines;
    int number = 0;
    for (const std::string& line : platform::SplitLines(in)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        auto where = [&] { return file.string() + ":" + std::to_string(number) + ": "; };
        if (platform::FromCp1250(platform::ToCp1250(line)) != line)
            throw std::runtime_error(where() + "text outside Windows-1250");
        const std::vector<std::string_view> pieces = platform::SplitAt(line, '\t');
        std::vector<std::string> fields(pieces.begin(), pieces.end());
        if (fields.size() != columns)
            throw std::runtime_error(where() + "expected " + std::to_string(columns) +
                                     " TAB-separated values, found " +
                                     std::to_string(fields.size()));
        lines.push_back({number, std::move(fields)});
    }
    return lines;
}

void Load(Database& db, const fs::path& file, const std::string& tableName,
          const std::vector<std::string>& columns) {
    Table table(db, tableName, Access::ReadWrite, true);
    for (const auto& line : ReadSource(file, columns.size())) {
        table.Append();
        try {
            for (std::size_t i = 0; i < columns.size(); ++i)
                table.FieldByName(columns[i]).SetAsString(line.fields[i]);
            table.Post();
        } catch (const std::exception& e) {
            table.Cancel();
            throw std::runtime_error(file.string() + ":" + std::to_string(line.number) + ": " +
                                     e.what());
        }
    }
}

void AddFirstVersion(Database& db, const fs::path& file) {
    std::vector<SourceLine> lines = ReadSource(file, 1);
    if (lines.size() != 1)
        throw std::runtime_error(file.string() + ": expected exactly one version line");
    Table version(db, "version", Access::ReadWrite, true);
    version.Append();
    version.FieldByName("num").SetAsString(lines[0].fields[0]);
    version.FieldByName("date").SetAsDateTime(0.0);
    version.FieldByName("success").SetAsBoolean(true);
    version.Post();
}

void Fill(Database& db, const fs::path& source) {
    db.StartTransaction();
    try {
        for (const auto& def : console::ShippedTableDefs())
            db.CreateTable(def);
        Load(db, source / "url.txt", "url", {"host", "path", "document", "category", "allow"});
        Load(db, source / "word.txt", "word", {"word", "category", "flag"});
        Load(db, source / "appdict.txt", "appdict",
             {"type", "table", "field", "caption", "flags", "lookup", "additional"});
        AddFirstVersion(db, source / "version.txt");
        db.Commit(true);
    } catch (...) {
        db.Rollback();
        throw;
    }
}

void RemoveDatabaseFiles(const fs::path& dir) {
    for (const char* suffix : {"", "-wal", "-shm", ".lock"})
        fs::remove(dir / (std::string(Database::kFileName) + suffix));
}

} // namespace

void BuildShippedDatabase(const std::string& sourceDir, const std::string& dbDir,
                          const std::string& password) {
    const fs::path target(dbDir);
    const fs::path staging = target.string() + ".building";
    fs::remove_all(staging);
    fs::create_directories(staging);
    {
        Database db(staging.string(), password);
        db.Connect(true);
        Fill(db, sourceDir);
        db.Disconnect();
    }
    fs::create_directories(target);
    RemoveDatabaseFiles(target);
    fs::rename(staging / Database::kFileName, target / Database::kFileName);
    fs::remove_all(staging);
}

int AddChild(const std::string& dbDir, const std::string& password, const std::string& name,
             const std::string& childPassword) {
    Database db(dbDir, password);
    console::CreateUserTable(db);
    Table user(db, "user", Access::ReadWrite);
    console::TChildInfoRec info;
    console::DefaultChildInfo(info);
    info.name = name;
    info.password = foundation::HashPassword(childPassword);
    user.Append();
    console::WriteChildInfo(info, user);
    user.FieldByName("parent").SetAsBoolean(false);
    user.Post();
    user.FlushBuffers();
    return user.FieldByName("id_user").AsInteger();
}

} // namespace mkdb
