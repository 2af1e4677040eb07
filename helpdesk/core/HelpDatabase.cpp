#include "helpdesk/core/HelpDatabase.h"

#include "foundation/core/InternalError.h"
#include "foundation/core/StrUtils.h"
#include "helpdesk/core/HelpSchema.h"
#include "helpdesk/core/SmallRoutines.h"
#include "helpdesk/core/TopicShape.h"
#include "platform/db/DatabaseError.h"
#include "platform/sysroot/AsciiText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace helpdesk {

using foundation::Format;
using platform::db::Access;
using platform::db::Database;
using platform::db::DatabaseError;
using platform::db::Table;
using platform::db::Value;

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void CopyFieldValue(const platform::db::Field& from, platform::db::Field to) {
    if (from.IsNull())
        to.Clear();
    else if (from.DataType() == platform::db::FieldType::Blob)
        to.SetAsBlob(from.AsBlob());
    else
        to.SetAsString(from.AsString());
}

// Rolls back an open transaction unless it was committed.
class TransactionGuard {
public:
    explicit TransactionGuard(Database& db) : db_(db) { db_.StartTransaction(); }
    ~TransactionGuard() {
        if (db_.InTransaction())
            db_.Rollback();
    }
    void Commit() { db_.Commit(); }

private:
    Database& db_;
};

bool UniquelyIndexed(const platform::db::TableDef& def, const std::string& field) {
    return std::any_of(def.indexes.begin(), def.indexes.end(), [&](const auto& index) {
        return index.unique &&
               std::find(index.fields.begin(), index.fields.end(), field) != index.fields.end();
    });
}

// --- import ------------------------------------------------------------------

// False when the file is no help database the password opens.
bool ConnectImportFile(Database& Import, const std::string& FileName,
                       std::vector<std::string>& Report) {
    try {
        if (!IsRegularFile(FileName))
            throw DatabaseError(platform::db::ErrorCode::MissingFile, {}, "not a file");
        Import.Connect(false);
    } catch (const DatabaseError&) {
        return false;
    }
    // The engine keeps no comment text with the file.
    Report.push_back("Comments: ");
    return true;
}

struct CopyCount {
    int Copied = 0;
    int Errors = 0;
};

// Every record of From appended to To, field by field where To has the
// field; a refused record is dropped, not tried again.
CopyCount CopyRecords(Table& From, Table& To) {
    CopyCount count;
    for (From.First(); !From.Eof(); From.Next()) {
        try {
            To.Append();
            for (const auto& field : To.Definition().fields) {
                if (From.HasField(field.name))
                    CopyFieldValue(From.FieldByName(field.name), To.FieldByName(field.name));
            }
            To.Post();
            ++count.Copied;
        } catch (const DatabaseError&) {
            To.Cancel();
            ++count.Errors;
        }
    }
    return count;
}

void ImportTable(Database& Import, Database& Target, const char* Name,
                 std::vector<std::string>& Report) {
    if (!Import.TableExists(Name)) {
        Report.push_back(Format("Table \"%s\" not exists", Name));
        return;
    }
    Report.push_back(Format("Table \"%s\" exists", Name));
    Table source(Import, Name);
    try {
        source.Open(Access::ReadOnly);
    } catch (const DatabaseError&) {
        Report.push_back(Format("Error during opening table: %s", Name));
        return;
    }
    Report.push_back("Table was opened");
    Table target(Target, Name, Access::ReadWrite);
    const CopyCount count = CopyRecords(source, target);
    source.Close();
    Report.push_back("Table was closed");
    Report.push_back("Table \"" + std::string(Name) + "\" is finished. Copied " +
                     std::to_string(count.Copied) + " records and get " +
                     std::to_string(count.Errors) + " errors.");
}

} // namespace

HelpDatabase::HelpDatabase(TAppInfo& appInfo, std::string password)
    : appInfo_(appInfo), password_(std::move(password)),
      dbMain_(Database::SingleFile{""}, password_) {}

HelpDatabase::~HelpDatabase() {
    dbMain_.Disconnect();
}

// --- connection -------------------------------------------------------------

OpenResult HelpDatabase::OpenDatabase(const std::string& FileName) {
    if (!std::filesystem::exists(FileName))
        return OpenResult::NotFound;
    // Names of one file differ by more than letter case here (links, "./"),
    // and names that differ only by case are different files.
    std::error_code error;
    if (IsDatabaseOpen() && std::filesystem::equivalent(FileName, dbMain_.FilePath(), error))
        return OpenResult::AlreadyOpen;
    if (!IsRegularFile(FileName) || std::filesystem::file_size(FileName) == 0)
        throw HelpDatabaseError("File \"" + FileName + "\" is not a help database");
    if (IsDatabaseOpen())
        CloseDatabase();
    try {
        dbMain_.SetFilePath(FileName);
        dbMain_.Connect(false);
        CheckHelpTables();
    } catch (const DatabaseError& e) {
        Forget();
        throw HelpDatabaseError("File \"" + FileName +
                                "\" cannot be opened as a help database: " + e.what());
    } catch (...) {
        Forget();
        throw;
    }
    appInfo_.DatabaseFile = FileName;
    ReopenDataSets();
    return OpenResult::Opened;
}

// A file that failed to open is never left as the open file: nothing is open
// afterwards, so no later command (a save, a copy) reaches that file.
void HelpDatabase::Forget() {
    dbMain_.Disconnect();
    dbMain_.SetFilePath({});
    appInfo_.DatabaseFile.clear();
}

void HelpDatabase::CheckHelpTables() {
    for (const auto& def : HelpTableDefs()) {
        if (!dbMain_.TableExists(def.name))
            throw HelpDatabaseError("File \"" + dbMain_.FilePath() +
                                    "\" is not a help database: it has no table \"" + def.name +
                                    "\"");
    }
}

// A help table without some of its fields or indexes is brought back to its
// definition: the rows keep their values, the new fields are empty.
void HelpDatabase::RestoreHelpTables() {
    for (const auto& def : HelpTableDefs()) {
        if (!dbMain_.TableExists(def.name)) {
            dbMain_.CreateTable(def);
            continue;
        }
        const platform::db::TableDef have = dbMain_.ReadTableDef(def.name);
        auto lacks = [](const auto& wanted, const auto& present) {
            return std::any_of(wanted.begin(), wanted.end(), [&](const auto& part) {
                return std::none_of(present.begin(), present.end(),
                                    [&](const auto& p) { return p.name == part.name; });
            });
        };
        if (!lacks(def.fields, have.fields) && !lacks(def.indexes, have.indexes))
            continue;
        // Missing fields come back empty; one under a unique index gets a
        // placeholder of its own in each row, so the index can be built.
        for (const auto& field : def.fields) {
            if (std::none_of(have.fields.begin(), have.fields.end(),
                             [&](const auto& present) { return present.name == field.name; })) {
                dbMain_.AddField(def.name, field);
                if (UniquelyIndexed(def, field.name))
                    dbMain_.ExecSQL("UPDATE \"" + def.name + "\" SET \"" + field.name +
                                    "\" = 'lost ' || rowid");
            }
        }
        dbMain_.RestructureTable(def);
    }
}

void HelpDatabase::ReopenDatabase() {
    if (appInfo_.DatabaseFile.empty())
        foundation::RaiseInternalError("ZRT72", "Database file cannot be empty!");
    if (!IsDatabaseOpen()) {
        dbMain_.SetFilePath(appInfo_.DatabaseFile);
        dbMain_.Connect(false);
        CheckHelpTables();
    }
    ReopenDataSets();
}

void HelpDatabase::CloseDatabase() {
    CloseDataSets();
    dbMain_.Disconnect();
}

bool HelpDatabase::IsDatabaseOpen() const {
    return dbMain_.Connected();
}

void HelpDatabase::FlushDatabase() {
    dbMain_.FlushBuffers();
}

// --- tables -----------------------------------------------------------------

Table& HelpDatabase::NewTable(const std::string& TableName, const std::string& IndexName,
                              int KeyValue) {
    auto table = std::make_unique<Table>(dbMain_, TableName);
    if (KeyValue != -1) {
        table->Open();
        table->SetIndex(IndexName);
        table->SetRange({Value(KeyValue)}, {Value(KeyValue)});
    }
    tables_.push_back(std::move(table));
    return *tables_.back();
}

void HelpDatabase::FreeTable(Table& table) {
    std::erase(closedDataSets_, &table);
    std::erase_if(tables_, [&](const auto& owned) { return owned.get() == &table; });
}

void HelpDatabase::EmptyTable(const std::string& TableName) {
    Table table(dbMain_, TableName, Access::ReadWrite, true);
    table.EmptyTable();
}

void HelpDatabase::CloseDataSets() {
    closedDataSets_.clear();
    for (auto& table : tables_) {
        if (table->Active()) {
            closedDataSets_.push_back(table.get());
            table->Close();
        }
    }
}

void HelpDatabase::ReopenDataSets() {
    for (auto it = closedDataSets_.rbegin(); it != closedDataSets_.rend(); ++it)
        (*it)->Open();
    closedDataSets_.clear();
}

Table& HelpDatabase::Lookup(std::unique_ptr<Table>& table, const std::string& tableName,
                            const std::string& indexName) {
    if (!table)
        table = std::make_unique<Table>(dbMain_, tableName);
    if (!table->Active()) {
        table->Open(Access::ReadWrite);
        table->SetIndex(indexName);
    }
    return *table;
}

// --- topics -----------------------------------------------------------------

int HelpDatabase::GetUniqueTopicID() {
    Table& topics = Lookup(topicByID_, kTopicTable, "idxID");
    topics.CancelRange();
    int id = 1;
    for (topics.First(); !topics.Eof(); topics.Next()) {
        int used = topics.FieldByName("id_topic").AsInteger();
        if (used > id)
            break;
        if (used == id)
            ++id;
    }
    return id;
}

// One indexed query for the order alone: the topic's text stays unread.
int HelpDatabase::FindTopicOrderByCode(const std::string& Code, bool Nearest) {
    auto exact = dbMain_.Query("SELECT \"order\" FROM \"topic\" WHERE \"code\" = ?", {Value(Code)});
    if (!exact.rows.empty())
        return static_cast<int>(exact.rows[0][0].Integer());
    // A control without a topic of its own ("<form>\\<control>") has its
    // form's topic.
    if (const auto slash = Code.rfind('\\'); slash != std::string::npos && slash > 0) {
        if (int form = FindTopicOrderByCode(Code.substr(0, slash), false); form >= 0)
            return form;
    }
    if (!Nearest)
        return -1;
    auto nearest = dbMain_.Query(
        "SELECT \"order\" FROM \"topic\" WHERE \"code\" >= ? ORDER BY \"code\" LIMIT 1",
        {Value(Code)});
    return nearest.rows.empty() ? -1 : static_cast<int>(nearest.rows[0][0].Integer());
}

int HelpDatabase::FindTopicOrderByID(int TopicID) {
    Table& topics = Lookup(topicByID_, kTopicTable, "idxID");
    topics.CancelRange();
    return topics.FindKey({Value(TopicID)}) ? topics.FieldByName("order").AsInteger() : -1;
}

void HelpDatabase::GetTopicInfo(int TopicID, TTopicRec& Rec) {
    Rec = TTopicRec{};
    Table& topics = Lookup(topicByID_, kTopicTable, "idxID");
    topics.CancelRange();
    if (!topics.FindKey({Value(TopicID)}))
        return;
    Rec.Found = true;
    Rec.Caption = topics.FieldByName("caption").AsString();
    Rec.Code = topics.FieldByName("code").AsString();
    Rec.TopicID = topics.FieldByName("id_topic").AsInteger();
    Rec.ParentID = topics.FieldByName("parent").AsInteger();
}

// The order is the topic table's own key: one topic is first moved out of
// the way to -1 so no two topics ever share an order.
void HelpDatabase::SwapTopicOrder(int TopicID1, int TopicID2) {
    int order1 = FindTopicOrderByID(TopicID1);
    int order2 = FindTopicOrderByID(TopicID2);
    if (order1 < 0 || order2 < 0)
        foundation::RaiseInternalError("ZRT73", "Topic to swap does not exist!");
    const std::string setOrder = "UPDATE \"topic\" SET \"order\"=? WHERE \"id_topic\"=?";
    TransactionGuard transaction(dbMain_);
    dbMain_.ExecSQL(setOrder, {Value(-1), Value(TopicID2)});
    dbMain_.ExecSQL(setOrder, {Value(order2), Value(TopicID1)});
    dbMain_.ExecSQL(setOrder, {Value(order1), Value(TopicID2)});
    transaction.Commit();
}

int HelpDatabase::TopicImageIndex(int Icon, bool HasChildren, bool Expanded) {
    if (Icon != 0)
        return Icon;
    if (!HasChildren)
        return 1;
    return Expanded ? 3 : 2;
}

void HelpDatabase::ApplyCommentStatus(Table& Topic, const std::string& Comment) {
    int status = Topic.FieldByName("status").AsInteger();
    if (status >= kCommentStatusOffset)
        status -= kCommentStatusOffset;
    if (!platform::Trimmed(Comment).empty())
        status += kCommentStatusOffset;
    Topic.FieldByName("status").SetAsInteger(status);
}

// --- keywords ---------------------------------------------------------------

int HelpDatabase::KeywordID(const std::string& Keyword) {
    Table& keywords = Lookup(keywordByText_, kKeywordTable, "idxKeyword");
    if (!keywords.FindKey({Value(Keyword)}))
        return -1;
    return keywords.FieldByName("id_keyword").AsInteger();
}

void HelpDatabase::AddTopicKeywords(int TopicID, const std::vector<std::string>& Keywords) {
    Table& keywords = Lookup(keywordByText_, kKeywordTable, "idxKeyword");
    Table& links = Lookup(linksByTopic_, kKeywordTopicTable, "idxTopic");
    for (const auto& keyword : Keywords) {
        if (!keywords.FindKey({Value(keyword)})) {
            keywords.Append();
            keywords.FieldByName("keyword").SetAsString(keyword);
            keywords.Post();
        }
        int keywordID = keywords.FieldByName("id_keyword").AsInteger();
        links.SetRange({Value(TopicID)}, {Value(TopicID)});
        bool linked = false;
        for (links.First(); !links.Eof() && !linked; links.Next())
            linked = links.FieldByName("id_keyword").AsInteger() == keywordID;
        links.CancelRange();
        if (!linked) {
            links.Append();
            links.FieldByName("id_topic").SetAsInteger(TopicID);
            links.FieldByName("id_keyword").SetAsInteger(keywordID);
            links.Post();
        }
    }
}

void HelpDatabase::AddTopicKeyword(int TopicID, const std::string& Keyword) {
    AddTopicKeywords(TopicID, {Keyword});
}

void HelpDatabase::DeleteTopicKeywords(int TopicID) {
    dbMain_.ExecSQL("DELETE FROM \"keyword_topic\" WHERE \"id_topic\"=?", {Value(TopicID)});
    for (auto* table : {linksByTopic_.get(), linksByKeyword_.get()}) {
        if (table && table->Active())
            table->Refresh();
    }
}

void HelpDatabase::SaveTopicKeywords(int TopicID, const std::vector<std::string>& Keywords) {
    TransactionGuard transaction(dbMain_);
    DeleteTopicKeywords(TopicID);
    AddTopicKeywords(TopicID, Keywords);
    transaction.Commit();
}

std::vector<std::string> HelpDatabase::TopicKeywords(int TopicID) {
    Table& links = Lookup(linksByTopic_, kKeywordTopicTable, "idxTopic");
    Table& keywords = Lookup(keywordByID_, kKeywordTable, "");
    platform::db::ReadBatch batch(dbMain_);
    std::vector<std::string> texts;
    links.SetRange({Value(TopicID)}, {Value(TopicID)});
    for (links.First(); !links.Eof(); links.Next()) {
        if (keywords.FindKey({Value(links.FieldByName("id_keyword").AsInteger())}))
            texts.push_back(keywords.FieldByName("keyword").AsString());
    }
    links.CancelRange();
    return texts;
}

std::vector<TopicCaption> HelpDatabase::TopicsByKeyword(const std::string& Keyword) {
    platform::db::ReadBatch batch(dbMain_);
    int keywordID = KeywordID(Keyword);
    std::vector<TopicCaption> topics;
    if (keywordID < 0)
        return topics;
    Table& links = Lookup(linksByKeyword_, kKeywordTopicTable, "idxKeyword");
    Table& byID = Lookup(topicByID_, kTopicTable, "idxID");
    byID.CancelRange();
    links.SetRange({Value(keywordID)}, {Value(keywordID)});
    for (links.First(); !links.Eof(); links.Next()) {
        int topicID = links.FieldByName("id_topic").AsInteger();
        if (byID.FindKey({Value(topicID)}))
            topics.push_back({topicID, byID.FieldByName("caption").AsString()});
    }
    links.CancelRange();
    return topics;
}

std::vector<std::string> HelpDatabase::KeywordsStartingWith(const std::string& Prefix) {
    Table& keywords = Lookup(keywordByText_, kKeywordTable, "idxKeyword");
    std::vector<std::string> all;
    DataSetFieldToList(keywords, "keyword", all);
    std::erase_if(all, [&](const std::string& k) { return !CzyZaczynaSie(k, Prefix); });
    return all;
}

std::string HelpDatabase::NearestKeyword(const std::string& Text) {
    auto nearest = dbMain_.Query("SELECT \"keyword\" FROM \"keyword\" WHERE \"keyword\" >= ? "
                                 "ORDER BY \"keyword\" LIMIT 1",
                                 {Value(Text)});
    return nearest.rows.empty() ? std::string() : nearest.rows[0][0].Text();
}

bool HelpDatabase::KeywordNotAssigned(int KeywordID) {
    Table& links = Lookup(linksByKeyword_, kKeywordTopicTable, "idxKeyword");
    links.CancelRange();
    return !links.FindKey({Value(KeywordID)});
}

void HelpDatabase::CollectFieldValues(Table& DataSet, const std::string& FieldName,
                                      std::vector<std::string>& List) {
    DataSetFieldToList(DataSet, FieldName, List);
}

// --- options ----------------------------------------------------------------

Table& HelpDatabase::OpenOptions() {
    if (!IsDatabaseOpen())
        foundation::RaiseInternalError("ZRT85", "Reading options on closed database!");
    if (!tblOptions_)
        tblOptions_ = std::make_unique<Table>(dbMain_, kOptionTable);
    if (!tblOptions_->Active()) {
        tblOptions_->Open();
        if (tblOptions_->IsEmpty()) {
            // CreateDefaultOptions
            tblOptions_->Append();
            tblOptions_->FieldByName("dbver").SetAsString("1.1");
            tblOptions_->FieldByName("usekeywords").SetAsBoolean(true);
            tblOptions_->Post();
        }
    }
    return *tblOptions_;
}

std::string HelpDatabase::GetOption(const std::string& Name) {
    Table& options = OpenOptions();
    if (!options.HasField(Name))
        foundation::RaiseInternalError("ZRT74", Format("Options \"%s\" does not exists!", Name));
    options.First();
    return options.FieldByName(Name).AsString();
}

// --- whole file -------------------------------------------------------------

void HelpDatabase::ClearDatabase() {
    CloseDatabase();
    try {
        dbMain_.Connect(false);
        TransactionGuard transaction(dbMain_);
        for (const char* table : kDataTables)
            dbMain_.ExecSQL("DELETE FROM \"" + std::string(table) + "\"");
        transaction.Commit();
    } catch (...) {
        ReopenDatabase();
        throw;
    }
    ReopenDatabase();
}

ImportResult HelpDatabase::ImportTopics(const std::string& FileName) {
    ImportResult result;
    CloseDatabase();
    try {
        Database dbImport(Database::SingleFile{FileName}, password_);
        if (!ConnectImportFile(dbImport, FileName, result.Report)) {
            result.OpenFailed = true;
            ReopenDatabase();
            return result;
        }
        dbMain_.Connect(false);
        TransactionGuard transaction(dbMain_);
        for (const char* name : kDataTables)
            ImportTable(dbImport, dbMain_, name, result.Report);
        transaction.Commit();
    } catch (...) {
        ReopenDatabase();
        throw;
    }
    ReopenDatabase();
    return result;
}

bool HelpDatabase::RepairDatabase(const std::function<void(int)>& Progress) {
    repairing_ = true;
    CloseDatabase();
    bool success = true;
    lastRepairError_.clear();
    try {
        dbMain_.Connect(false);
        std::vector<std::string> names = dbMain_.TableNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            dbMain_.RepairTable(names[i]);
            if (Progress)
                Progress(static_cast<int>((i + 1) * 100 / names.size()));
        }
        RestoreHelpTables();
        MendTopicTree(dbMain_);
    } catch (const std::exception& e) {
        success = false;
        lastRepairError_ = e.what();
    }
    repairing_ = false;
    dbMain_.Disconnect();
    try {
        ReopenDatabase();
    } catch (const std::exception& e) {
        success = false;
        lastRepairError_ = e.what();
    }
    return success;
}

} // namespace helpdesk
