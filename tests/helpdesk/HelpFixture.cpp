/*
 * Builds the help database files and the single data module used by the tests. MakeFile creates a
 * keyed file with the help schema in the sandbox, then appends topics through AddTopics on a
 * separate connection. The module is constructed with the fixture's own TAppInfo and the shared
 * test password.
 */
#include "tests/helpdesk/HelpFixture.h"

#include "platform/db/Table.h"

namespace helpdesk_test {

using platform::db::Access;
using platform::db::Database;
using platform::db::Table;

HelpFixture::HelpFixture()
    : module_(std::make_unique<helpdesk::HelpDatabase>(appInfo_, kPassword)) {}

std::string HelpFixture::Path(const std::string& name) const {
    return sandbox_.Root() + "/" + name;
}

std::string HelpFixture::MakeFile(const std::string& name, const std::vector<TopicRow>& topics) {
    std::string path = Path(name);
    helpdesk::CreateHelpDatabase(path, kPassword);
    Database db(Database::SingleFile{path}, kPassword);
    AddTopics(db, topics);
    return path;
}

void AddTopics(Database& db, const std::vector<TopicRow>& topics) {
    Table topic(db, helpdesk::kTopicTable, Access::ReadWrite);
    // All rows are appended in one transaction and committed once at the end, so a list of 20000
    // topics is written in a single commit.
    db.StartTransaction();
    for (const auto& row : topics) {
        topic.Append();
        topic.FieldByName("id_topic").SetAsInteger(row.id);
        topic.FieldByName("parent").SetAsInteger(row.parent);
        topic.FieldByName("caption").SetAsString(row.caption);
        topic.FieldByName("code").SetAsString(row.code);
        topic.Post();
    }
    db.Commit();
}

} // namespace helpdesk_test
