// Pictures of the console's main window for docs/screens: the advanced
// interface with two children and the simple one with a forbidden visit.
//   main_window_screens <folder>
#include "console/core/ChildInfo.h"
#include "console/core/ConsoleSession.h"
#include "console/core/SimpleInterface.h"
#include "console/core/ui/TdmMain.h"
#include "console/ui/TfrmMain.h"
#include "foundation/core/ActivityGraph.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/SharedBlock.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/TestSandbox.h"
#include "tests/foundation/ui/ScreenShot.h"
#include "tests/platform/db/DbTestSupport.h"
#include "ui_TfrmMain.h"

#include <QApplication>
#include <filesystem>
#include <iostream>

namespace {

using platform::db::Access;
using platform::db::Table;

// Appends a row with default child settings, the given name and icon, and the parent flag. Returns
// the row's id_user, read back after Post.
int AddUser(platform::db::Database& Db, const std::string& Name, int Icon, bool Parent) {
    Table user(Db, "user", Access::ReadWrite);
    console::TChildInfoRec info;
    console::DefaultChildInfo(info);
    info.name = Name;
    info.icon = Icon;
    user.Append();
    console::WriteChildInfo(info, user);
    user.FieldByName("parent").SetAsBoolean(Parent);
    user.Post();
    return user.FieldByName("id_user").AsInteger();
}

void AddDay(platform::db::Database& Db, int Child, int Day, int Minutes,
            const std::vector<std::pair<std::string, std::string>>& Visits) {
    // One character stands for each 5-minute slot, 288 a day. The minutes are marked active from
    // slot 170 on; 35 minutes sets slots 170 to 176.
    std::string active(288, '0');
    for (int slot = 170; slot < 170 + Minutes / 5; ++slot)
        active[static_cast<std::size_t>(slot)] = '1';
    std::string graph;
    // The slot string is converted with BinaryToHex64 and stored in nettime's graph field, beside
    // the date and the minute total.
    foundation::BinaryToHex64(active, graph);
    Table nettime(Db, "nettime", Access::ReadWrite);
    nettime.Append();
    nettime.FieldByName("user_id").SetAsInteger(Child);
    nettime.FieldByName("date").SetAsInteger(Day);
    nettime.FieldByName("minutes").SetAsInteger(Minutes);
    nettime.FieldByName("graph").SetAsString(graph);
    nettime.Post();
    Table sitelog(Db, "sitelog", Access::ReadWrite);
    // Each pair is a site and its category, added to sitelog for that child and day.
    for (const auto& [site, category] : Visits)
        db_test::AddVisit(sitelog, Child, Day, site, category, false);
}

} // namespace

int main(int argc, char** argv) {
    const QString folder = ui_test::ScreensFolder(argc, argv);
    // Without a folder the program ends with exit code 2 before any setup.
    if (folder.isEmpty())
        return 2;
    testing_support::TestSandbox sandbox;
    const std::string appDir = sandbox.InstallDir();
    std::filesystem::create_directories(appDir + "DB");
    // The shipped database is copied into the sandbox's DB folder and its password is written
    // under the secrets key, both before TdmMain is built on that folder.
    std::filesystem::copy_file(std::string(VIGILOR_SHIPPED_DB) + "/vigilor.db",
                               appDir + "DB/vigilor.db");
    platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSecretsKey,
                                platform::Access::ReadWrite, true,
                                platform::KeyVisibility::RootOnly)
        .WriteString("DatabasePassword", db_test::TestPassword());
    // The QApplication has to exist before any window is created.
    QApplication app(argc, argv);
    console::TdmMain dmMain(appDir);
    auto& db = dmMain.Database->dbMain();
    AddUser(db, "Mama", 0, true);
    const int ola = AddUser(db, "Ola", 2, false);
    const int kuba = AddUser(db, "Kuba", 5, false);
    const int today = foundation::Today();
    // Ola gets each of the last seven days, with 35 + 5 × (day mod 4) minutes (35 to 50) and the
    // same two visits.
    for (int day = today - 6; day <= today; ++day)
        AddDay(db, ola, day, 35 + 5 * (day % 4),
               {{"http://pl.wikipedia.org/wiki/Wis%C5%82a", ""}, {"http://www.szkola.pl/", ""}});
    // Kuba has only yesterday: 20 minutes, with the second visit in category "P".
    AddDay(db, kuba, today - 1, 20,
           {{"http://gry.example/", ""}, {"http://kasyno.example/ruletka", "P"}});
    foundation::Shared()->FIsParent = true; // the parent came by the agent

    {
        // The advanced window lives in its own block, so it is destroyed before the simple
        // interface is set up.
        console::TfrmMain advanced;
        advanced.resize(960, 640);
        advanced.FormShow();
        ui_test::SaveScreenShot(advanced, folder + QStringLiteral("console-main-advanced.png"));
    }
    // The simple interface keeps Kuba, whose forbidden visit is listed.
    dmMain.App->FAgentUserKnown = true;
    dmMain.App->FAgentUserName = "Kuba";
    dmMain.App->FAgentUserId = kuba;
    // KeepSingleChild is given the same name and id that were just set as the agent user.
    console::KeepSingleChild(db, {true, "Kuba", kuba});
    dmMain.Settings->Record.FSimpleInterface = true;
    console::TfrmMain simple;
    simple.resize(760, 560);
    simple.FormShow();
    ui_test::SaveScreenShot(simple, folder + QStringLiteral("console-main-simple.png"));
    // Switching pcSimpleIntf to index 1 gives the third picture from the same window.
    simple.Form().pcSimpleIntf->setCurrentIndex(1);
    ui_test::SaveScreenShot(simple, folder + QStringLiteral("console-main-simple-settings.png"));
    return 0;
}
