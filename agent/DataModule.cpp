#include "agent/DataModule.h"

#include "agent/AgentError.h"
#include "agent/ProfileLoader.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/ProgramFiles.h"
#include "platform/db/PrivateFolder.h"
#include "platform/registry/SystemSettings.h"

#include <exception>
#include <mutex>
#include <optional>

namespace agent {
namespace {

using platform::db::Access;
using platform::db::Table;

constexpr const char* kPasswordSecret = "DatabasePassword";

// The secret made for this installation; there is no built-in one to fall
// back on. Missing or unreadable, it is reported and nothing is opened.
std::optional<std::string> DatabasePassword() {
    try {
        auto password = platform::ReadInstallSecret(kPasswordSecret);
        if (!password || password->empty())
            ShowAgentError("DataModuleCreate", std::string("The installation setting \"") +
                                                   kPasswordSecret + "\" is missing.");
        return password;
    } catch (const std::exception& e) {
        ShowAgentError("DataModuleCreate", e.what());
        return std::nullopt;
    }
}

} // namespace

TdmMain::TdmMain(const std::string& exeDir)
    : ExeDir(exeDir), DBDir(ExeDir + "DB/"), UpdatesDir(ExeDir + "Updates/") {
    auto password = DatabasePassword();
    database_ = std::make_unique<platform::db::Database>(DBDir, password.value_or(""));
    visitCommits_ = std::make_unique<TVisitCommits>(*database_);
    CreateTables();
    if (!password || password->empty())
        return;
    try {
        OpenDatabase();
    } catch (const std::exception& e) {
        ShowAgentError("DataModuleCreate", e.what());
    }
}

TdmMain::~TdmMain() {
    CloseDatabase();
}

void TdmMain::CreateTables() {
    platform::db::Database& db = *database_;
    tblNetTime = std::make_unique<Table>(db, "nettime");
    tblSiteLog = std::make_unique<Table>(db, "sitelog");
    tblUrl = std::make_unique<Table>(db, "url");
    tblUserUrl = std::make_unique<Table>(db, "userurl");
    tblWord = std::make_unique<Table>(db, "word");
    tblUser = std::make_unique<Table>(db, "user");
}

void TdmMain::OpenDatabase() {
    WordListExport.Forget();
    CommitVisits();
    database_->Disconnect();
    // Whatever the console or a repair left behind, and whatever the umask
    // was: the folder and its files are root's only before anything opens.
    platform::db::MakeFolderPrivate(DBDir);
    database_->Connect();
    OpenRepairing(*tblSiteLog, "OpenDatabase-tblSiteLog.Repair");
    OpenRepairing(*tblNetTime, "OpenDatabase-tblNetTime.Repair");
    tblNetTime->SetIndex("idxUserIdDate");
    tblWord->Open(Access::ReadOnly);
    tblUrl->Open(Access::ReadOnly);
    tblUrl->SetIndex("idxHost");
    OpenUserTable();
    if (!tblUser->Active())
        foundation::StartConsole(); // a fresh installation gets its first user there
    tblUserUrl->Open(Access::ReadWrite);
    tblUserUrl->SetIndex("idxHost");
    DatabaseOpen = true;
    VerdictGeneration.SetWatched(DatabaseWatch.Watch(DBDir));
    VerdictGeneration.ConnectionChanged();
}

// A table that does not open is repaired once; a failed repair leaves it
// closed and the commands that need it report their own errors.
void TdmMain::OpenRepairing(Table& table, const std::string& repairOperation) {
    try {
        table.Open(Access::ReadWrite);
        return;
    } catch (const std::exception&) {
    }
    try {
        table.Close();
        database_->RepairTable(table.TableName());
        table.Open(Access::ReadWrite);
    } catch (const std::exception& e) {
        ShowAgentError(repairOperation, e.what());
    }
}

void TdmMain::OpenUserTable() {
    if (!database_->TableExists("user"))
        return;
    tblUser->Open(Access::ReadOnly);
    if (tblUser->IsEmpty())
        tblUser->Close();
}

void TdmMain::CloseDatabase() {
    DatabaseOpen = false;
    WordListExport.Forget();
    CommitVisits();
    database_->Disconnect();
    VerdictGeneration.ConnectionChanged();
}

// Closing the file would roll back the visits not yet committed.
void TdmMain::CommitVisits() {
    try {
        visitCommits_->Commit();
    } catch (const std::exception& e) {
        ShowAgentError("CommitVisits", e.what());
    }
}

// The database is not touched while the database command that needs it waits.
void TdmMain::NoticeListChanges() {
    if (!DatabaseOpen)
        return;
    std::lock_guard lock(DatabaseLock);
    try {
        VerdictGeneration.Notice(TUrlVerdicts::ListsOf(*database_));
    } catch (const std::exception&) {
        // The tables' state is unknown: no answer given so far may be kept.
        // The commands that read them report the failure themselves.
        VerdictGeneration.Bump();
    }
}

void TdmMain::DatabaseChanged() {
    DatabaseWatch.Drain();
    VerdictGeneration.SetWatched(DatabaseWatch.Watching());
    NoticeListChanges();
}

bool TdmMain::LoadCurrentUserProfile() {
    if (!tblUser || !tblUser->Active())
        return false;
    return LoadProfile(tblUser->FieldByName("id_user").AsInteger());
}

bool TdmMain::LoadUserProfileByID(int UserId) {
    if (!tblUser || !tblUser->Active())
        return false;
    return LoadProfile(UserId);
}

// Also a profile loaded in part is another than the answers were given for.
bool TdmMain::LoadProfile(int UserId) {
    bool loaded = LoadUserProfile(UserId, *tblUser, *tblNetTime, foundation::Now());
    VerdictGeneration.Bump();
    return loaded;
}

} // namespace agent
