// A week of nettime and sitelog rows read into every child's summary.
#include "console/core/LogUtilities.h"

#include "foundation/core/Exception.h"
#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using console::TDBLogList;
using console::TLogItem;
using console::TUserLog;
using db_test::AddVisit;
using platform::db::Access;
using platform::db::Table;

constexpr int kMonday = 39083; // 1 January 2007
// Six days after kMonday is the last day of that week.
constexpr int kSunday = kMonday + 6;
// A 72-character graph used for every time row unless a test passes its own.
const std::string kGraph(72, 'F');

class WeekOfLogs : public ::testing::Test {
protected:
    // Returns the id the table assigned, read back after Post.
    int AddUser(const std::string& name, bool parent) {
        Table user(*db_, "user", Access::ReadWrite);
        console::TChildInfoRec info;
        console::DefaultChildInfo(info);
        info.name = name;
        user.Append();
        console::WriteChildInfo(info, user);
        user.FieldByName("parent").SetAsBoolean(parent);
        user.Post();
        return user.FieldByName("id_user").AsInteger();
    }
    // Appends one nettime row of minutes and graph for userId on day.
    void AddTime(int userId, int day, int minutes, const std::string& graph = kGraph) {
        Table nettime(*db_, "nettime", Access::ReadWrite);
        nettime.Append();
        nettime.FieldByName("user_id").SetAsInteger(userId);
        nettime.FieldByName("date").SetAsInteger(day);
        nettime.FieldByName("minutes").SetAsInteger(minutes);
        nettime.FieldByName("graph").SetAsString(graph);
        nettime.Post();
    }
    // category "" is an allowed request, any other a blocked one.
    void AddSite(int userId, int day, const std::string& category = "", bool checked = false) {
        Table sitelog(*db_, "sitelog", Access::ReadWrite);
        AddVisit(sitelog, userId, day, "strona.pl/" + std::to_string(day), category, checked);
    }
    // Date may carry a fraction of a day; the loaded day is its whole part, so kMonday + 2.75
    // gives day kMonday + 2.
    const TDBLogList& Load(double date) {
        list_.LoadWeek(*db_, date);
        return list_;
    }

    db_test::DbSandbox sandbox_{db_test::DbSandbox::Start::EmptySchema};
    std::unique_ptr<platform::db::Database> db_ = sandbox_.Open();
    TDBLogList list_;
};

// Rows from the Sunday before and the Monday after fall outside the week. The child keeps a zeroed
// total in Items[0] and zeroed days in Items[1..7] that carry only their dates. The parent gets no
// entry, so Count is 1.
TEST_F(WeekOfLogs, ChildWithoutRowsHasEmptyItemsWithTheirDays) {
    AddUser("Rodzic", true);
    const int child = AddUser("Ala", false);
    AddTime(child, kMonday - 1, 30); // the Sunday before
    AddSite(child, kSunday + 1, "P");

    const TDBLogList& list = Load(kMonday + 2.75);

    ASSERT_EQ(list.Count(), 1u);
    const TUserLog& log = *list.GetLogItem(0);
    EXPECT_EQ(log.ChildInfo.name, "Ala");
    EXPECT_EQ(log.Items[0], TLogItem{});
    for (int j = 1; j <= 7; ++j)
        EXPECT_EQ(log.Items[j], (TLogItem{.Day = kMonday + j - 1})) << j;
    EXPECT_EQ(list.Day(), kMonday + 2);
    EXPECT_EQ(list.WeekStart(), kMonday);
    EXPECT_EQ(list.WeekEnd(), kSunday);
}

// kSunday's minutes land in Items[7] and kMonday's in Items[1], so a Sunday still belongs to the
// week that began on the Monday before.
TEST_F(WeekOfLogs, ASundayLoadsTheWeekThatBeganSixDaysEarlier) {
    const int child = AddUser("Ala", false);
    AddTime(child, kSunday, 15);
    AddTime(child, kMonday, 20);

    const TDBLogList& list = Load(kSunday + 0.99);

    EXPECT_EQ(list.WeekStart(), kMonday);
    EXPECT_EQ(list.WeekEnd(), kSunday);
    EXPECT_EQ(list.Day(), kSunday);
    EXPECT_EQ(list.GetLogItem(0)->Items[7].Minutes, 15);
    EXPECT_EQ(list.GetLogItem(0)->Items[1].Minutes, 20);
}

// requests adds one sitelog row per pair on the same day; pages and warning are that day's
// expected count and state.
struct WarningCase {
    const char* name;
    std::vector<std::pair<std::string, bool>> requests; // category, checked
    int pages;
    int warning;

    friend void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }
};

class DayWarning : public WeekOfLogs, public ::testing::WithParamInterface<WarningCase> {};

// All requests fall on kMonday + 3, which is Items[4]. With one active day, the weekly total in
// Items[0] shows the same warning. Among blocked rows the last one added decides: unchecked gives
// lwUnseen, checked gives lwSeen. Allowed rows only add to the page count.
TEST_P(DayWarning, CountsRequestsAndTakesTheLastBlockedRowsState) {
    const WarningCase& c = GetParam();
    const int child = AddUser("Ala", false);
    AddTime(child, kMonday + 3, 10);
    for (const auto& [category, checked] : c.requests)
        AddSite(child, kMonday + 3, category, checked);

    const TDBLogList& list = Load(kMonday);
    const TUserLog& log = *list.GetLogItem(0);

    EXPECT_EQ(log.Items[4].Pages, c.pages);
    EXPECT_EQ(log.Items[4].Warning, c.warning);
    EXPECT_EQ(log.Items[0].Warning, c.warning);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, DayWarning,
    ::testing::Values(
        WarningCase{"NoneBlocked", {{"", false}, {"", false}}, 2, console::lwNone},
        WarningCase{"OneOfThreeBlockedUnseen",
                    {{"", false}, {"P", false}, {"", false}},
                    3,
                    console::lwUnseen},
        WarningCase{"OnlyBlockedOneSeen", {{"", false}, {"S", true}}, 2, console::lwSeen},
        WarningCase{
            "SeenAfterUnseenWins", {{"V", false}, {"", false}, {"D", true}}, 3, console::lwSeen},
        WarningCase{"UnseenAfterSeenWins", {{"V", true}, {"D", false}}, 2, console::lwUnseen}),
    [](const auto& info) { return info.param.name; });

// Minutes sum to 20 + 70 = 90 and all four requests count as pages. The days' warnings are seen on
// Monday, unseen on Saturday and seen on Sunday, and the weekly item takes lwUnseen, the highest.
// Day and Graph stay empty in the total.
TEST_F(WeekOfLogs, WeekSumsMinutesAndPagesAndTakesTheHighestWarning) {
    const int child = AddUser("Ala", false);
    AddTime(child, kMonday, 20);
    AddTime(child, kMonday + 5, 70);
    AddSite(child, kMonday, "P", true);
    AddSite(child, kMonday + 5);
    AddSite(child, kMonday + 5, "S", false);
    AddSite(child, kMonday + 6, "S", true);

    const TLogItem week = Load(kMonday).GetLogItem(0)->Items[0];

    EXPECT_EQ(week.Day, 0);
    EXPECT_EQ(week.Minutes, 90);
    EXPECT_EQ(week.Pages, 4);
    EXPECT_EQ(week.Warning, console::lwUnseen);
    EXPECT_EQ(week.Graph, "");
}

// Only children get a log, in the order they were added. Rows of the parent and of an id without a
// user row are dropped. Every remaining row goes to its own child, on Items[2] for kMonday + 1.
TEST_F(WeekOfLogs, RowsGoToTheirChildAndParentsAndDeletedChildrenAreSkipped) {
    const int ala = AddUser("Ala", false);
    const int parent = AddUser("Rodzic", true);
    const int olek = AddUser("Olek", false);
    const std::string olekGraph = std::string(71, '0') + "1";
    AddTime(ala, kMonday + 1, 5);
    AddTime(olek, kMonday + 1, 40, olekGraph);
    AddTime(parent, kMonday + 1, 99);
    // olek + 10 matches no row in table user.
    AddTime(olek + 10, kMonday + 1, 99); // a deleted child
    AddSite(parent, kMonday + 1, "P");
    AddSite(olek + 10, kMonday + 1, "P");
    AddSite(olek, kMonday + 1);

    const TDBLogList& list = Load(kMonday);

    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.IndexOfUser(ala), 0);
    EXPECT_EQ(list.IndexOfUser(olek), 1);
    EXPECT_EQ(list.IndexOfUser(parent), -1);
    EXPECT_EQ(list.FindUser(parent), nullptr);
    const TUserLog* olekLog = list.FindUser(olek);
    ASSERT_NE(olekLog, nullptr);
    EXPECT_EQ(olekLog->ChildInfo.name, "Olek");
    EXPECT_EQ(olekLog->Items[2].Minutes, 40);
    EXPECT_EQ(olekLog->Items[2].Graph, olekGraph);
    EXPECT_EQ(olekLog->Items[2].Pages, 1);
    EXPECT_EQ(olekLog->Items[2].Warning, console::lwNone);
    EXPECT_EQ(list.FindUser(ala)->Items[0].Minutes, 5);
    EXPECT_EQ(list.FindUser(ala)->Items[0].Pages, 0);
}

// A second time row for one day replaces the first rather than adding to it, so minutes are 25,
// not 35, and the graph is the second one.
TEST_F(WeekOfLogs, OfTwoTimeRowsForOneDayTheLaterWins) {
    const int child = AddUser("Ala", false);
    AddTime(child, kMonday + 2, 10, std::string(72, '1'));
    AddTime(child, kMonday + 2, 25, std::string(72, '2'));

    const TLogItem day = Load(kMonday).GetLogItem(0)->Items[3];

    EXPECT_EQ(day.Minutes, 25);
    EXPECT_EQ(day.Graph, std::string(72, '2'));
}

// HasLogs is false when table user holds only parents, even though a parent has a time row.
TEST_F(WeekOfLogs, OnlyParentsGiveNoLogs) {
    const int parent = AddUser("Rodzic", true);
    AddUser("Drugi rodzic", true);
    AddTime(parent, kMonday, 10);

    EXPECT_FALSE(Load(kMonday).HasLogs());
}

// Loading a later week rebuilds the list: the child appears once, Monday's 10 minutes are gone and
// the days start at kMonday + 7.
TEST_F(WeekOfLogs, ALoadReplacesTheWholeList) {
    const int child = AddUser("Ala", false);
    AddTime(child, kMonday, 10);
    TDBLogList list;
    list.LoadWeek(*db_, kMonday);
    list.LoadWeek(*db_, kMonday + 7);

    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.GetLogItem(0)->Items[0].Minutes, 0);
    EXPECT_EQ(list.GetLogItem(0)->Items[1].Day, kMonday + 7);
}

// With sitelog dropped, LoadWeek throws, yet the child already read from table user stays in the
// list.
TEST_F(WeekOfLogs, AMissingTableRaisesAndKeepsTheChildrenAlreadyRead) {
    AddUser("Ala", false);
    db_->DropTable("sitelog");
    TDBLogList list;

    EXPECT_ANY_THROW(list.LoadWeek(*db_, kMonday));
    EXPECT_EQ(list.Count(), 1u);
}

// A new TUserLog holds DefaultChildInfo and eight zeroed items; Assign copies both the child info
// and every item.
TEST(UserLog, StartsClearedWithTheNewChildProfileAndAssignCopiesEverything) {
    TUserLog log;
    console::TChildInfoRec defaults;
    console::DefaultChildInfo(defaults);
    EXPECT_EQ(log.ChildInfo, defaults);
    for (const TLogItem& item : log.Items)
        EXPECT_EQ(item, TLogItem{});

    log.ChildInfo.name = "Ala";
    log.Items[3] = {.Day = 5, .Minutes = 6, .Pages = 7, .Warning = 2, .Graph = kGraph};
    TUserLog copy;
    copy.Assign(log);
    EXPECT_EQ(copy.ChildInfo, log.ChildInfo);
    EXPECT_EQ(copy.Items, log.Items);
}

} // namespace
