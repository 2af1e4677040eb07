/*
 * Produces help files that are hard for the program to handle, each written by a make function
 * given a path and a password. Every maker first creates a normal help file with a few topics. It
 * then either overwrites a page on disk, rebuilds one table without some of its fields and
 * indexes, stores topics whose parent or id is a loop or NULL, or stores a first topic body that
 * is deeply nested or very large. HostileFiles returns one static list, built on first call,
 * pairing each maker with its kind and the word its report or note must show.
 */
#include "tests/helpdesk/HostileFiles.h"

#include "helpdesk/core/HelpSchema.h"
#include "platform/db/Database.h"
#include "tests/common/FileText.h"
#include "tests/helpdesk/HelpFixture.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace helpdesk_test {

namespace {

using platform::db::Database;
using platform::db::TableDef;
using platform::db::Value;

// Offsets in DamagedTopicPage assume pages of this size, so page 10 is written from 9 * 4096 + 300
// = 37164.
constexpr int kPageSize = 4096;

void Create(const std::string& path, const std::string& password,
            const std::vector<TopicRow>& topics) {
    helpdesk::CreateHelpDatabase(path, password);
    Database db(Database::SingleFile{path}, password);
    AddTopics(db, topics);
}

// Each statement runs on its own connection, so the changed file can be opened later by any test.
void Execute(const std::string& path, const std::string& password, const std::string& sql,
             const std::vector<Value>& params = {}) {
    Database db(Database::SingleFile{path}, password);
    db.ExecSQL(sql, params);
}

// The read is true only when a query naming every topic column, ordered by order, completes. Any
// std::exception, whether from opening or from reading, counts as unreadable.
bool TopicsReadable(const std::string& path, const std::string& password) {
    try {
        Database db(Database::SingleFile{path}, password);
        db.Query("SELECT \"id_topic\", \"parent\", \"caption\", \"order\", \"code\", \"icon\", "
                 "\"status\", \"default_state\" FROM \"topic\" ORDER BY \"order\"");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Many topics, then one page of the topic table overwritten: the engine's
// page check refuses it, so the tree cannot be read as it is.
void DamagedTopicPage(const std::string& path, const std::string& password) {
    // 400 topics with long captions fill many pages, so the middle of the file holds topic data.
    std::vector<TopicRow> topics;
    for (int i = 1; i <= 400; ++i)
        topics.push_back(
            {i, 0, std::string(100, 'x') + std::to_string(i), "idh_" + std::to_string(i)});
    Create(path, password, topics);
    const std::string intact = testing_support::ReadFile(path);
    const int pages = static_cast<int>(intact.size() / kPageSize);
    // Each round restores the intact bytes, then damages one page from the middle onwards. The
    // first page whose damage makes TopicsReadable fail is the one left damaged. If no page does,
    // the last page tried stays damaged.
    for (int page = pages / 2; page < pages; ++page) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << intact;
        int fd = ::open(path.c_str(), O_WRONLY);
        const std::string garbage(200, '\x5a');
        (void)!::pwrite(fd, garbage.data(), garbage.size(), (page - 1) * kPageSize + 300);
        ::close(fd);
        if (!TopicsReadable(path, password))
            return;
    }
}

// A help table brought to a definition without some of its parts.
void WithoutParts(const std::string& path, const std::string& password, const char* table,
                  std::vector<std::string> fields, bool dropIndexes) {
    Create(path, password, {{1, 0, "Start", "idh_start"}, {2, 1, "Opcje", "idh_options"}});
    Database db(Database::SingleFile{path}, password);
    // Only the definition named by table is changed. Every other help table keeps its normal
    // structure.
    for (TableDef def : helpdesk::HelpTableDefs()) {
        if (def.name != table)
            continue;
        // The listed fields are removed from the definition.
        std::erase_if(def.fields, [&](const auto& field) {
            return std::find(fields.begin(), fields.end(), field.name) != fields.end();
        });
        // With dropIndexes, every index except the primary one is removed as well.
        if (dropIndexes)
            std::erase_if(def.indexes, [](const auto& index) { return !index.IsPrimary(); });
        // Any index still using a removed field is dropped, so no index is left referring to a
        // missing column.
        std::erase_if(def.indexes, [&](const auto& index) {
            return std::any_of(index.fields.begin(), index.fields.end(), [&](const auto& f) {
                return std::find(fields.begin(), fields.end(), f) != fields.end();
            });
        });
        db.RestructureTable(def);
    }
}

// For depth 2 this gives a paragraph, then table 0 whose only cell holds "0" and table 1, with
// every table closed at the end. Depth 60 nests 60 tables.
std::string NestedTables(int depth) {
    std::string html = "<p>Zagnieżdżone tabele</p>";
    for (int i = 0; i < depth; ++i)
        html += "<table border=\"1\"><tr><td>" + std::to_string(i);
    for (int i = 0; i < depth; ++i)
        html += "</td></tr></table>";
    return html;
}

// Each paragraph is 3 + 1000 + 5 = 1008 bytes, and they are added until the size reaches bytes.
// For 24 MiB (25165824 bytes) that is 24967 paragraphs, or 25166736 bytes. The reserve covers this
// overshoot of less than one paragraph.
std::string LargeTopic(std::size_t bytes) {
    const std::string paragraph = "<p>" + std::string(1000, 'a') + "</p>\n";
    std::string html;
    html.reserve(bytes + paragraph.size());
    while (html.size() < bytes)
        html += paragraph;
    return html;
}

void WithFirstTopicBody(const std::string& path, const std::string& password,
                        const std::string& body) {
    // Two root topics are created, and the body is then set on topic 1 with a bound parameter, so
    // the HTML is stored exactly as given.
    Create(path, password, {{1, 0, "Start", "idh_start"}, {2, 0, "Koniec", "idh_end"}});
    Execute(path, password, "UPDATE \"topic\" SET \"body\" = ? WHERE \"id_topic\" = 1",
            {Value(body)});
}

} // namespace

const std::vector<HostileFile>& HostileFiles() {
    static const std::vector<HostileFile> files = {
        {"DamagedTopicPage", Hostility::Damaged, DamagedTopicPage, "damaged"},
        {"OptionsWithoutUseKeywords", Hostility::Damaged,
         [](const std::string& path, const std::string& password) {
             WithoutParts(path, password, helpdesk::kOptionTable, {"usekeywords"}, false);
         },
         "usekeywords"},
        {"TopicsWithoutColumnsAndIndexes", Hostility::Damaged,
         [](const std::string& path, const std::string& password) {
             WithoutParts(path, password, helpdesk::kTopicTable, {"code", "icon", "status"}, true);
         },
         "damaged"},
        {"ParentCycle", Hostility::Damaged,
         [](const std::string& path, const std::string& password) {
             // Topics 2 and 3 name each other as parent, so neither can be reached from the root
             // and walking up from either never ends.
             Create(
                 path, password,
                 {{1, 0, "Start", "idh_start"}, {2, 3, "Dwa", "idh_2"}, {3, 2, "Trzy", "idh_3"}});
         },
         "loop"},
        {"NullTopicNumber", Hostility::Damaged,
         [](const std::string& path, const std::string& password) {
             Create(
                 path, password,
                 {{1, 0, "Start", "idh_start"}, {2, 0, "Dwa", "idh_2"}, {3, 2, "Trzy", "idh_3"}});
             // Topic 3 was a child of topic 2. After this update it has no number at all.
             Execute(path, password,
                     "UPDATE \"topic\" SET \"id_topic\" = NULL WHERE \"id_topic\" = 3");
         },
         "no number"},
        {"NullParent", Hostility::Damaged,
         [](const std::string& path, const std::string& password) {
             Create(path, password, {{1, 0, "Start", "idh_start"}, {2, 1, "Dwa", "idh_2"}});
             // Topic 2 was a child of topic 1. After this update its parent is NULL.
             Execute(path, password,
                     "UPDATE \"topic\" SET \"parent\" = NULL WHERE \"id_topic\" = 2");
         },
         "no parent"},
        {"SixtyNestedTables", Hostility::Heavy,
         [](const std::string& path, const std::string& password) {
             WithFirstTopicBody(path, password, NestedTables(60));
         },
         "flattened"},
        {"VeryLargeTopic", Hostility::Heavy,
         [](const std::string& path, const std::string& password) {
             // 24 * 1024 * 1024 asks for a body of at least 25165824 bytes.
             WithFirstTopicBody(path, password, LargeTopic(24u * 1024 * 1024));
         },
         "Only the first"},
    };
    return files;
}

} // namespace helpdesk_test
