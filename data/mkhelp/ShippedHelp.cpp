#include "data/mkhelp/ShippedHelp.h"

#include "helpdesk/core/HelpDatabase.h"
#include "helpdesk/core/HelpSchema.h"
#include "platform/db/Table.h"
#include "platform/sysroot/AsciiText.h"
#include "platform/sysroot/DescriptorIo.h"

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace mkhelp {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIndexFile = "index.txt";
constexpr std::size_t kCodeWidth = 50;
constexpr std::size_t kCaptionWidth = 128;
constexpr std::size_t kKeywordWidth = 50;
constexpr int kStatusOk = 2;

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw std::runtime_error(where + ": " + what);
}

std::string ReadText(const fs::path& file) {
    std::optional<std::string> text = platform::ReadWholeFile(file.string());
    if (!text)
        Fail(file.string(), "cannot be read");
    return *text;
}

std::vector<std::string> SplitFields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, separator);)
        fields.push_back(platform::Trimmed(field));
    return fields;
}

// One index line: its depth (two blanks a level) and its fields.
HelpTopicSource ParseIndexLine(const std::string& line, const std::string& where, int& depth) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent % 2 != 0)
        Fail(where, "an indent of an odd number of blanks");
    depth = static_cast<int>(indent / 2);
    std::vector<std::string> fields = SplitFields(line.substr(indent), '|');
    if (fields.size() < 2 || fields.size() > 3 || fields[0].empty() || fields[1].empty())
        Fail(where, "not \"<code> | <caption> [| <keywords>]\"");
    HelpTopicSource topic;
    topic.Code = fields[0];
    topic.Caption = fields[1];
    if (topic.Code.size() > kCodeWidth || topic.Caption.size() > kCaptionWidth)
        Fail(where, "a code longer than 50 or a caption longer than 128 bytes");
    if (topic.Code.find_first_of("/\\ ") != std::string::npos)
        Fail(where, "the code \"" + topic.Code + "\" cannot name its text file");
    if (fields.size() == 3) {
        for (std::string& keyword : SplitFields(fields[2], ','))
            if (!keyword.empty()) {
                if (keyword.size() > kKeywordWidth)
                    Fail(where, "a keyword longer than 50 bytes");
                topic.Keywords.push_back(std::move(keyword));
            }
    }
    return topic;
}

// href="code:<code>" becomes href="topic:<id_topic>".
std::string ResolveLinks(const std::string& body, const std::map<std::string, int>& idByCode,
                         const std::string& where) {
    static const std::regex link(R"re(href="code:([^"]*)")re");
    std::string resolved;
    auto last = body.cbegin();
    for (std::sregex_iterator it(body.begin(), body.end(), link), end; it != end; ++it) {
        auto target = idByCode.find((*it)[1].str());
        if (target == idByCode.end())
            Fail(where, "a link to the unknown topic \"" + (*it)[1].str() + "\"");
        resolved.append(last, (*it)[0].first);
        resolved += "href=\"topic:" + std::to_string(target->second) + "\"";
        last = (*it)[0].second;
    }
    resolved.append(last, body.cend());
    return resolved;
}

void ReadBodies(const fs::path& dir, std::vector<HelpTopicSource>& topics) {
    std::map<std::string, int> idByCode;
    for (const auto& topic : topics)
        idByCode[topic.Code] = topic.TopicID;
    std::set<std::string> named;
    for (auto& topic : topics) {
        const fs::path file = dir / (topic.Code + ".html");
        named.insert(file.filename().string());
        if (!fs::exists(file))
            Fail(file.string(), "missing: the text of topic \"" + topic.Code + "\"");
        const std::string body = platform::Trimmed(ReadText(file));
        if (body.empty())
            Fail(file.string(), "empty");
        topic.Body = ResolveLinks(body, idByCode, file.string());
    }
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".html" && !named.count(entry.path().filename().string()))
            Fail(entry.path().string(), "no topic of the index has this text");
}

void WriteTopics(platform::db::Database& db, const std::vector<HelpTopicSource>& topics) {
    platform::db::Table topic(db, helpdesk::kTopicTable, platform::db::Access::ReadWrite);
    for (const auto& source : topics) {
        topic.Append();
        topic.FieldByName("id_topic").SetAsInteger(source.TopicID);
        topic.FieldByName("parent").SetAsInteger(source.ParentID);
        topic.FieldByName("caption").SetAsString(source.Caption);
        topic.FieldByName("code").SetAsString(source.Code);
        topic.FieldByName("body").SetAsBlob(source.Body);
        topic.FieldByName("icon").SetAsInteger(0);
        topic.FieldByName("default_state").SetAsBoolean(source.Expanded);
        topic.FieldByName("status").SetAsInteger(kStatusOk);
        topic.Post();
    }
}

// The file and what the engine keeps beside it: journal, shared memory and
// the lock files of the file and of each table ("<file>.<table>.lock").
void RemoveFile(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(path + suffix);
    const fs::path file(path);
    const std::string prefix = file.filename().string() + ".";
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.size() > 5 && name.ends_with(".lock"))
            fs::remove(entry.path());
    }
}

} // namespace

std::vector<HelpTopicSource> ReadHelpSource(const std::string& SourceDir) {
    const fs::path dir(SourceDir);
    const fs::path indexFile = dir / kIndexFile;
    std::istringstream index(ReadText(indexFile));
    std::vector<HelpTopicSource> topics;
    std::vector<int> parents; // the open topic of each depth
    std::set<std::string> codes;
    int lineNumber = 0;
    for (const std::string& line : platform::SplitLines(index)) {
        ++lineNumber;
        if (platform::Trimmed(line).empty() || platform::Trimmed(line)[0] == '#')
            continue;
        const std::string where = indexFile.string() + ":" + std::to_string(lineNumber);
        int depth = 0;
        HelpTopicSource topic = ParseIndexLine(line, where, depth);
        if (depth > static_cast<int>(parents.size()))
            Fail(where, "an indent deeper than the topic above it allows");
        if (!codes.insert(platform::Lower(topic.Code)).second)
            Fail(where, "the code \"" + topic.Code + "\" is in the index twice");
        parents.resize(depth);
        topic.TopicID = static_cast<int>(topics.size()) + 1;
        topic.ParentID = parents.empty() ? 0 : parents.back();
        if (topic.ParentID != 0)
            topics[topic.ParentID - 1].Expanded = true;
        parents.push_back(topic.TopicID);
        topics.push_back(std::move(topic));
    }
    if (topics.empty())
        Fail(indexFile.string(), "no topic");
    ReadBodies(dir, topics);
    return topics;
}

void BuildShippedHelp(const std::string& SourceDir, const std::string& HelpFile,
                      const std::string& Password) {
    const std::vector<HelpTopicSource> topics = ReadHelpSource(SourceDir);
    const std::string building = HelpFile + ".building";
    RemoveFile(building);
    try {
        helpdesk::CreateHelpDatabase(building, Password);
        helpdesk::TAppInfo appInfo;
        helpdesk::HelpDatabase help(appInfo, Password);
        help.OpenDatabase(building);
        platform::db::Database& db = help.dbMain();
        db.StartTransaction();
        WriteTopics(db, topics);
        for (const auto& topic : topics)
            help.AddTopicKeywords(topic.TopicID, topic.Keywords);
        help.OpenOptions();
        db.Commit();
        help.CloseDatabase();
        fs::rename(building, HelpFile);
    } catch (...) {
        RemoveFile(building);
        throw;
    }
    RemoveFile(building);
}

} // namespace mkhelp
