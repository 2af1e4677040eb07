// Pictures of the child tabs and the restrictions dialog for docs/screens: a
// child's tab with a week of use, the add tab and the dialog's three pages.
//   child_tabs_screens <folder>
#include "console/core/ChildInfo.h"
#include "console/ui/TfraChildInfoTabs.h"
#include "console/ui/TfrmRestrictionsDlg.h"
#include "foundation/core/ActivityGraph.h"
#include "foundation/core/DateTime.h"
#include "foundation/ui/TQMThemeTabControl.h"
#include "tests/common/FixturePassword.h"
#include "tests/foundation/ui/ScreenShot.h"
#include "tests/platform/db/DbTestSupport.h"

#include <QApplication>
#include <QTabWidget>
#include <cmath>
#include <filesystem>
#include <iostream>

namespace {

using platform::db::Access;
using platform::db::Table;

int AddChild(platform::db::Database& Db, const std::string& Name, int Icon, bool Parent = false) {
    Table user(Db, "user", Access::ReadWrite);
    console::TChildInfoRec info;
    console::DefaultChildInfo(info);
    info.name = Name;
    info.password = testing_support::FixturePasswordHash("haslo");
    info.icon = Icon;
    info.contentrestr = "PDS";
    info.timerestrictions = true;
    info.daytime = 90;
    info.weektime = 600;
    user.Append();
    console::WriteChildInfo(info, user);
    user.FieldByName("parent").SetAsBoolean(Parent);
    user.Post();
    return user.FieldByName("id_user").AsInteger();
}

// The stored graph of a day on line in the given five-minute slots.
std::string Graph(std::initializer_list<std::pair<int, int>> Runs) {
    std::string active(288, '0');
    for (const auto& [first, last] : Runs)
        for (int slot = first; slot <= last; ++slot)
            active[static_cast<std::size_t>(slot)] = '1';
    std::string hex;
    foundation::BinaryToHex64(active, hex);
    return hex;
}

void AddDay(platform::db::Database& Db, int Child, int Day, int Minutes, const std::string& Graph,
            int Sites, const std::vector<std::string>& Blocked, bool Seen) {
    Table nettime(Db, "nettime", Access::ReadWrite);
    nettime.Append();
    nettime.FieldByName("user_id").SetAsInteger(Child);
    nettime.FieldByName("date").SetAsInteger(Day);
    nettime.FieldByName("minutes").SetAsInteger(Minutes);
    nettime.FieldByName("graph").SetAsString(Graph);
    nettime.Post();
    Table sitelog(Db, "sitelog", Access::ReadWrite);
    const std::vector<std::string> hosts{"www.szkolnastrona.pl", "pl.wikipedia.org",
                                         "www.youtube.com", "mapy.example.pl",
                                         "slownik.example.pl"};
    for (int i = 0; i < Sites; ++i)
        db_test::AddVisit(sitelog, Child, Day,
                          "http://" + hosts[static_cast<std::size_t>(i) % hosts.size()] + "/" +
                              std::to_string(i),
                          "", false);
    for (const std::string& site : Blocked)
        db_test::AddVisit(sitelog, Child, Day, site, "P", Seen);
}

} // namespace

int main(int argc, char** argv) {
    const QString folder = ui_test::ScreensFolder(argc, argv);
    if (folder.isEmpty())
        return 2;
    QApplication app(argc, argv);
    db_test::DbSandbox sandbox;
    auto db = sandbox.Open();
    AddChild(*db, "Rodzic", 0, true);
    const int ola = AddChild(*db, "Ola", 2);
    const int kuba = AddChild(*db, "Kuba", 5);
    const int today = static_cast<int>(std::floor(foundation::Now()));
    // Last week, Monday to Sunday (day 2 of the date scale was a Monday).
    const int monday = today - (today + 5) % 7 - 7;
    for (int day = monday; day < monday + 7; ++day) {
        const int weekday = day - monday;
        AddDay(*db, ola, day, 40 + 25 * weekday, Graph({{180, 190 + 5 * weekday}, {228, 240}}),
               4 + 9 * weekday,
               weekday == 3 ? std::vector<std::string>{"http://kasyno.example/"}
                            : std::vector<std::string>{},
               false);
        if (weekday % 2 == 0)
            AddDay(*db, kuba, day, 30, Graph({{200, 205}}), 3, {}, false);
    }

    console::TfraChildInfoTabs tabs;
    tabs.resize(960, 600);
    tabs.SetDatabase(*db);
    tabs.LoadTabs();
    tabs.FillWeek(monday + 3);
    ui_test::SaveScreenShot(tabs, folder + QStringLiteral("child-tabs-week.png"));
    auto* tabBar = tabs.findChild<foundation::ui::TQMThemeTabControl*>("ChildrentTabControl");
    tabBar->setCurrentIndex(tabBar->count() - 1);
    ui_test::SaveScreenShot(tabs, folder + QStringLiteral("child-tabs-add.png"));

    Table user(*db, "user", Access::ReadWrite);
    user.FindKey({ola});
    console::TfrmRestrictionsDlg dialog;
    dialog.InitDialog(foundation::ui::daEdit, user, QVariant());
    auto* pages = dialog.findChild<QTabWidget*>("TabControl");
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        ui_test::SaveScreenShot(
            dialog, folder + QStringLiteral("restrictions-%1.png")
                                 .arg(pages->widget(page)->objectName().mid(2).toLower()));
    }
    return 0;
}
