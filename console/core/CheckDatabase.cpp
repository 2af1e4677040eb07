#include "console/core/CheckDatabase.h"

#include "console/core/AgentLock.h"
#include "console/core/ChildInfo.h"
#include "console/core/CreateUserTable.h"
#include "console/core/DatabaseState.h"
#include "console/core/ParentLogin.h"
#include "foundation/core/PasswordHash.h"

#include <filesystem>

namespace console {

using platform::db::Access;

DatabaseVersion ReadDatabaseVersion(ConsoleDatabase& database, const std::string& appVersion) {
    auto version = database.NewTable("version", -1);
    version->Open(Access::ReadWrite);
    if (version->IsEmpty()) {
        version->Append();
        version->FieldByName("num").SetAsString(appVersion);
        version->FieldByName("date").SetAsDateTime(0);
        version->Post();
        return {appVersion, 0};
    }
    version->Last();
    return {version->FieldByName("num").AsString(), version->FieldByName("date").AsDateTime()};
}

namespace {

void RecreateAfterDamage(ConsoleDatabase& database, IConsolePrompts& prompts) {
    // Without the key no code could ever let the recovery parent in: fail
    // before anything is made.
    UnlockCodeKey();
    std::filesystem::create_directories(database.dbMain().Folder());
    CreateUserTable(database.dbMain());
    CreateRecoveryUsers(database);
    prompts.MessageDlg(kDamagedDatabaseText, TMsgDlgType::mtError, mbOK,
                       kDamagedDatabaseHelpContext);
}

} // namespace

void CheckDatabase(ConsoleDatabase& database, IConsolePrompts& prompts,
                   platform::ipc::HWND consoleWindow) {
    switch (DatabaseState(database.dbMain())) {
    case dbsIntact:
        return;
    case dbsNew:
        CreateUserTable(database.dbMain());
        return;
    case dbsOldFormat:
        LockAgent(consoleWindow, prompts);
        // Command 4 also when the work raised; not from a destructor, where
        // a failure of the command would end the program.
        try {
            CreateUserTable(database.dbMain());
        } catch (...) {
            UnlockAgent();
            throw;
        }
        UnlockAgent();
        return;
    case dbsDamaged:
        RecreateAfterDamage(database, prompts);
        return;
    }
}

void CreateRecoveryUsers(ConsoleDatabase& database) {
    auto user = database.NewTable("user", -1);
    user->Open(Access::ReadWrite);
    user->Append();
    user->FieldByName("name").SetAsString(kRecoveryParentName);
    user->FieldByName("parent").SetAsBoolean(true);
    user->FieldByName("password").SetAsString(foundation::HashPassword(NewEmergencyPassword()));
    user->FieldByName("damagepass").SetAsString(NewUnlockCode());
    user->Post();

    TChildInfoRec child;
    DefaultChildInfo(child);
    user->Append();
    WriteChildInfo(child, *user);
    user->Post();
}

} // namespace console
