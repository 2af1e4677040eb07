#pragma once

#include "helpdesk/core/TAppInfo.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The help database of the help program: one ".sbd" file of topics,
// keywords, file versions and options, and every operation on it that more
// than one window needs. Qt-free: the windows ask their questions and show
// their reports around these calls.
namespace helpdesk {

// A file that cannot be opened as a help database: not a database, keyed
// with another password, damaged at its start, or a database without the
// help tables. The file is left as it was.
class HelpDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A help database file that is not there.
class HelpFileNotFound : public HelpDatabaseError {
public:
    explicit HelpFileNotFound(const std::string& FileName)
        : HelpDatabaseError(std::string("File: ") + FileName + " Not found !") {}
};

struct TTopicRec {
    bool Found = false;
    std::string Caption;
    std::string Code;
    int TopicID = -1;
    int ParentID = -1;
};

struct TopicCaption {
    int TopicID = 0;
    std::string Caption;
    bool operator==(const TopicCaption&) const = default;
};

enum class OpenResult { Opened, AlreadyOpen, NotFound };

struct ImportResult {
    std::vector<std::string> Report;
    bool OpenFailed = false; // the file could not be opened as a help database
};

class HelpDatabase {
public:
    HelpDatabase(TAppInfo& appInfo, std::string password);
    ~HelpDatabase();
    HelpDatabase(const HelpDatabase&) = delete;
    HelpDatabase& operator=(const HelpDatabase&) = delete;

    // Connection. A missing file gives NotFound and changes nothing; the file
    // already open (names compared without regard to case) gives
    // AlreadyOpen without a reconnect. Throws HelpDatabaseError for a file
    // that is no help database; the database then stays closed.
    OpenResult OpenDatabase(const std::string& FileName);
    // Opens DatabaseFile again and the data sets CloseDatabase closed (ZRT72
    // when no file was ever opened).
    void ReopenDatabase();
    void CloseDatabase();
    bool IsDatabaseOpen() const;
    void FlushDatabase();
    platform::db::Database& dbMain() { return dbMain_; }

    // A table on the help database owned by the data module until
    // FreeTable; with KeyValue other than -1 it is opened in IndexName and
    // limited to that key. CloseDatabase closes it and ReopenDatabase opens
    // it again when it was open.
    platform::db::Table& NewTable(const std::string& TableName, const std::string& IndexName = {},
                                  int KeyValue = -1);
    void FreeTable(platform::db::Table& table);
    void EmptyTable(const std::string& TableName);
    void CloseDataSets();
    void ReopenDataSets();

    // Topics.
    int GetUniqueTopicID();
    // The topic of the code; for "<form>\\<control>" without a topic of its
    // own, the form's; with Nearest, else the first code after it.
    int FindTopicOrderByCode(const std::string& Code, bool Nearest);
    int FindTopicOrderByID(int TopicID);
    void GetTopicInfo(int TopicID, TTopicRec& Rec);
    void SwapTopicOrder(int TopicID1, int TopicID2);
    static int TopicImageIndex(int Icon, bool HasChildren, bool Expanded);
    // On the current record of a topic table in edit state; the caller posts.
    static void ApplyCommentStatus(platform::db::Table& Topic, const std::string& Comment);

    // Keywords.
    void AddTopicKeywords(int TopicID, const std::vector<std::string>& Keywords);
    void AddTopicKeyword(int TopicID, const std::string& Keyword);
    void DeleteTopicKeywords(int TopicID);
    // The topic's keyword set replaced as a whole, in one transaction.
    void SaveTopicKeywords(int TopicID, const std::vector<std::string>& Keywords);
    // The texts of the topic's keywords, as the topic frame loads them.
    std::vector<std::string> TopicKeywords(int TopicID);
    // The topics that carry a keyword (found without regard to case).
    std::vector<TopicCaption> TopicsByKeyword(const std::string& Keyword);
    // The keywords that begin with Prefix (letter case counts), in order.
    std::vector<std::string> KeywordsStartingWith(const std::string& Prefix);
    // The first keyword at or after Text in keyword order; "" when none.
    std::string NearestKeyword(const std::string& Text);
    bool KeywordNotAssigned(int KeywordID);
    static void CollectFieldValues(platform::db::Table& DataSet, const std::string& FieldName,
                                   std::vector<std::string>& List);

    // Options.
    platform::db::Table& OpenOptions();
    std::string GetOption(const std::string& Name);

    // Whole-file work. New: empties the four data tables, keeps the options.
    void ClearDatabase();
    // Copies the four data tables of another help database into this one;
    // all in one transaction, so an interrupted import leaves nothing of it.
    ImportResult ImportTopics(const std::string& FileName);
    // Repairs every table of the file, brings back the fields and indexes a
    // help table lacks and mends the topic tree's numbers and parents
    // (MendTopicTree); true when no step failed. Progress
    // gets the percent done. A repair that fails or is interrupted leaves
    // the previous file in place.
    bool RepairDatabase(const std::function<void(int)>& Progress = {});
    bool Repairing() const { return repairing_; }
    // Why the last repair failed ("" when it did not).
    const std::string& LastRepairError() const { return lastRepairError_; }

private:
    void CheckHelpTables();
    void Forget();
    void RestoreHelpTables();
    platform::db::Table& Lookup(std::unique_ptr<platform::db::Table>& table,
                                const std::string& tableName, const std::string& indexName);
    int KeywordID(const std::string& Keyword);

    TAppInfo& appInfo_;
    std::string password_;
    platform::db::Database dbMain_;
    std::vector<std::unique_ptr<platform::db::Table>> tables_;
    std::vector<platform::db::Table*> closedDataSets_;
    std::unique_ptr<platform::db::Table> tblOptions_;
    std::unique_ptr<platform::db::Table> topicByID_, keywordByText_, keywordByID_, linksByKeyword_,
        linksByTopic_;
    bool repairing_ = false;
    std::string lastRepairError_;
};

} // namespace helpdesk
