#pragma once

#include "agent/DatabaseLock.h"
#include "agent/DatabaseWatch.h"
#include "agent/VerdictGeneration.h"
#include "agent/VisitCommits.h"
#include "agent/WordListExport.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"

#include <memory>
#include <string>

namespace agent {

// The agent's connection to the database of its DB folder: the tables it
// reads and writes, the lock every database command holds and the
// flag those commands wait for while the console holds the database.
} // namespace agent
namespace foundation::ui {
class TScrollbinder;
}
namespace agent {

class TdmMain {
public:
    // DataModuleCreate: exeDir is the folder of the agent's program (with a
    // trailing separator). Opens the database; a failure is shown in one box
    // and the agent goes on with whatever was opened.
    explicit TdmMain(const std::string& exeDir);
    // DataModuleDestroy.
    ~TdmMain();
    TdmMain(const TdmMain&) = delete;
    TdmMain& operator=(const TdmMain&) = delete;

    // Connects and opens the tables, repairing sitelog and nettime when they
    // do not open; DatabaseOpen is true only after all of it succeeded.
    void OpenDatabase();
    void CloseDatabase();

    // The profile of the user on the current row of tblUser, or of UserId,
    // into the shared block; false when table user is closed or the user
    // cannot be loaded.
    bool LoadCurrentUserProfile();
    bool LoadUserProfileByID(int UserId);

    platform::db::Database& dbVigilor() { return *database_; }
    // The visit log's group commit; closing the database commits it.
    TVisitCommits& VisitCommits() { return *visitCommits_; }
    // Commits the visits of the open group; a failure is shown in a box.
    void CommitVisits();
    // Moves the verdict generation on when the address tables may differ
    // from when it was last noticed (see TUrlVerdicts::ListsOf).
    void NoticeListChanges();
    // The watch saw a write in the database folder.
    void DatabaseChanged();

    std::string ExeDir;
    std::string DBDir;
    std::string UpdatesDir;

    TDatabaseLock DatabaseLock;
    bool DatabaseOpen = false;
    // The help client the program gives its data module (its help file is
    // "vigilor.sbd" of the program's folder); none: no help to offer.
    foundation::ui::TScrollbinder* Scrollbinder = nullptr;

    std::unique_ptr<platform::db::Table> tblNetTime;
    std::unique_ptr<platform::db::Table> tblSiteLog;
    std::unique_ptr<platform::db::Table> tblUrl;
    std::unique_ptr<platform::db::Table> tblUserUrl;
    std::unique_ptr<platform::db::Table> tblWord;
    std::unique_ptr<platform::db::Table> tblUser;

    // The word list as the last export read it (forgotten when the
    // connection closes).
    TWordListExport WordListExport;
    // Moved on by every opening and closing of the database and every
    // profile loaded; the tables' changes through NoticeListChanges.
    TVerdictGeneration VerdictGeneration;
    // The DB folder, watched while the database is open; the message loop
    // calls DatabaseChanged when its descriptor is readable.
    TDatabaseWatch DatabaseWatch;

private:
    std::unique_ptr<platform::db::Database> database_;
    std::unique_ptr<TVisitCommits> visitCommits_;

    void CreateTables();
    bool LoadProfile(int UserId);
    void OpenRepairing(platform::db::Table& table, const std::string& repairOperation);
    void OpenUserTable();
};

} // namespace agent
