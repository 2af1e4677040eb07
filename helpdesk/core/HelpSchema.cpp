#include "helpdesk/core/HelpSchema.h"

#include "platform/db/Database.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Table.h"

#include <filesystem>

namespace helpdesk {

using platform::db::FieldType;
using platform::db::TableDef;

std::vector<TableDef> HelpTableDefs() {
    return {
        {kTopicTable,
         {{"id_topic", FieldType::Integer},
          {"parent", FieldType::Integer},
          {"caption", FieldType::String, 128},
          {"body", FieldType::Blob},
          {"code", FieldType::String, 50},
          {"order", FieldType::AutoInc},
          {"icon", FieldType::Integer},
          {"default_state", FieldType::Boolean},
          {"status", FieldType::Integer},
          {"comment", FieldType::Memo},
          {"changes_history", FieldType::Memo}},
         {{"", {"order"}, true},
          {"idxCode", {"code"}, true},
          {"idxID", {"id_topic"}, true},
          {"idxParent", {"parent"}, false}}},
        {kKeywordTable,
         {{"id_keyword", FieldType::AutoInc}, {"keyword", FieldType::String, 50, true}},
         {{"", {"id_keyword"}, true}, {"idxKeyword", {"keyword"}, true}}},
        {kKeywordTopicTable,
         {{"id_keyword", FieldType::Integer}, {"id_topic", FieldType::Integer}},
         {{"idxKeyword", {"id_keyword"}, false}, {"idxTopic", {"id_topic"}, false}}},
        {kVersionTable,
         {{"id_version", FieldType::AutoInc},
          {"filever", FieldType::String, 20, true},
          {"filecomment", FieldType::Memo}},
         {{"", {"id_version"}, true}, {"idxFilever", {"filever"}, true}}},
        {kOptionTable,
         {{"id_option", FieldType::AutoInc},
          {"dbver", FieldType::String, 20},
          {"usekeywords", FieldType::Boolean}},
         {{"", {"id_option"}, true}}},
    };
}

// Built beside its place and renamed into it, so no half-made file ever
// carries the name.
void CreateHelpDatabase(const std::string& path, const std::string& password) {
    namespace fs = std::filesystem;
    if (fs::exists(path))
        throw platform::db::DatabaseError(platform::db::ErrorCode::TableExists, {},
                                          "Help database \"" + path + "\" already exists");
    const std::string partial = path + ".new";
    auto removePartial = [&] {
        for (const char* suffix : {"", "-wal", "-shm", ".lock"})
            fs::remove(partial + suffix);
    };
    removePartial();
    try {
        {
            platform::db::Database db(platform::db::Database::SingleFile{partial}, password);
            db.Connect(true);
            db.StartTransaction();
            for (const auto& def : HelpTableDefs())
                db.CreateTable(def);
            db.Commit();
        }
        fs::rename(partial, path);
    } catch (...) {
        removePartial();
        throw;
    }
    removePartial();
}

} // namespace helpdesk
