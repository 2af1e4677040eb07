// The visited-sites list: a day's requests or the unseen blocked ones, the
// current row, and marking blocked requests seen in the list and the table.
#include "console/core/SiteList.h"

#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using console::TSiteList;
using console::TSiteRow;
using platform::db::Access;
using platform::db::Table;

// A day number. Add stores day + time, so a time of 0.5 puts the request half a day after the day
// begins.
constexpr int kDay = 39083;
// The child whose requests are listed. kChild + 1 stands for another child, whose rows must never
// appear.
constexpr int kChild = 3;

class SiteList : public ::testing::Test {
protected:
    // At the given time of the day; category "" is an allowed request.
    int Add(int child, int day, double time, const std::string& site,
            const std::string& category = "", bool checked = false) {
        Table sitelog(*db_, "sitelog", Access::ReadWrite);
        // AddVisit does not take a time, so the new row is found by its id and edited to carry the
        // date-time the test needs.
        const int id = db_test::AddVisit(sitelog, child, day, site, category, checked);
        EXPECT_TRUE(sitelog.FindKey({id}));
        sitelog.Edit();
        sitelog.FieldByName("time").SetAsDateTime(day + time);
        sitelog.Post();
        return id;
    }
    // The checked flag of each id as stored in the table, in the order given, to compare with what
    // SetChecked did to the list.
    std::vector<bool> CheckedInTable(const std::vector<int>& ids) {
        Table sitelog(*db_, "sitelog", Access::ReadOnly);
        std::vector<bool> checked;
        for (int id : ids) {
            EXPECT_TRUE(sitelog.FindKey({id}));
            checked.push_back(sitelog.FieldByName("checked").AsBoolean());
        }
        return checked;
    }
    static std::vector<int> Ids(const TSiteList& list) {
        std::vector<int> ids;
        for (const TSiteRow& row : list.Rows)
            ids.push_back(row.LogID);
        return ids;
    }

    db_test::DbSandbox sandbox_{db_test::DbSandbox::Start::EmptySchema};
    std::unique_ptr<platform::db::Database> db_ = sandbox_.Open();
};

// Neither the previous day nor another child's request counts, so the list is empty and Current is
// -1.
TEST_F(SiteList, ADayWithoutRequestsIsEmpty) {
    Add(kChild, kDay - 1, 0.5, "wczoraj.pl");
    Add(kChild + 1, kDay, 0.5, "inne-dziecko.pl");

    const TSiteList list = console::LoadSites(*db_, kChild, kDay);

    EXPECT_TRUE(list.Rows.empty());
    EXPECT_EQ(list.Current, -1);
}

// Rows are sorted by time: b, c, a, d. a and c are both unseen and blocked, but c is current even
// though a is later in the day. Warning is -1 for an allowed request, 0 for an unseen blocked one
// and 2 for a seen one. Date holds the day, and Time the full date-time.
TEST_F(SiteList, ADaysRequestsAreSortedByTimeAndTheLastUnseenBlockedIsCurrent) {
    const int a = Add(kChild, kDay, 0.7, "a.pl", "P");       // unseen
    const int b = Add(kChild, kDay, 0.2, "b.pl");            // allowed
    const int c = Add(kChild, kDay, 0.5, "c.pl", "S");       // unseen, last in index order
    const int d = Add(kChild, kDay, 0.9, "d.pl", "V", true); // seen
    Add(kChild, kDay + 1, 0.1, "jutro.pl", "P");

    const TSiteList list = console::LoadSites(*db_, kChild, kDay);

    EXPECT_EQ(Ids(list), (std::vector<int>{b, c, a, d}));
    ASSERT_EQ(list.Current, 1);
    EXPECT_EQ(list.Rows[1].LogID, c);
    EXPECT_EQ(list.Rows[1].Category, "S");
    EXPECT_EQ(list.Rows[0].Warning(), -1);
    EXPECT_EQ(list.Rows[1].Warning(), 0);
    EXPECT_EQ(list.Rows[3].Warning(), 2);
    EXPECT_EQ(list.Rows[3].Date, kDay);
    EXPECT_DOUBLE_EQ(list.Rows[3].Time, kDay + 0.9);
}

// With no unseen blocked request, Current falls back to index 0, the earliest request of the day.
TEST_F(SiteList, WithoutUnseenBlockedRequestsTheFirstRowIsCurrent) {
    Add(kChild, kDay, 0.7, "a.pl", "P", true);
    const int first = Add(kChild, kDay, 0.2, "b.pl");

    const TSiteList list = console::LoadSites(*db_, kChild, kDay);

    EXPECT_EQ(list.Current, 0);
    EXPECT_EQ(list.Rows[0].LogID, first);
}

// Day 0 lists this child's unseen blocked requests from every day. Seen and allowed requests are
// left out. After SetChecked, none remain for this child, while the other child's request is still
// listed.
TEST_F(SiteList, DayZeroGivesTheUnseenBlockedRequestsOfEveryDay) {
    const int a = Add(kChild, kDay - 3, 0.5, "a.pl", "P");
    Add(kChild, kDay - 2, 0.5, "b.pl", "P", true);
    Add(kChild, kDay - 1, 0.5, "c.pl");
    const int d = Add(kChild, kDay, 0.5, "d.pl", "D");
    Add(kChild + 1, kDay, 0.5, "e.pl", "D");

    TSiteList list = console::LoadSites(*db_, kChild, 0);
    EXPECT_EQ(Ids(list), (std::vector<int>{a, d}));

    console::SetChecked(*db_, list.Rows, true);
    EXPECT_TRUE(console::LoadSites(*db_, kChild, 0).Rows.empty());
    EXPECT_EQ(console::LoadSites(*db_, kChild + 1, 0).Rows.size(), 1u);
}

// SetChecked changes only blocked rows, both in the table and in the list's Warning, which moves
// between 0 and 2. The allowed row stays unchecked with -1, in both directions.
TEST_F(SiteList, SetCheckedChangesEveryBlockedRowAndNoOther) {
    const int a = Add(kChild, kDay, 0.1, "a.pl", "P");
    const int b = Add(kChild, kDay, 0.2, "b.pl");
    const int c = Add(kChild, kDay, 0.3, "c.pl", "S");
    TSiteList list = console::LoadSites(*db_, kChild, kDay);

    console::SetChecked(*db_, list.Rows, true);
    EXPECT_EQ(CheckedInTable({a, b, c}), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(list.Rows[0].Warning(), 2);
    EXPECT_EQ(list.Rows[1].Warning(), -1);
    EXPECT_EQ(list.Rows[2].Warning(), 2);

    console::SetChecked(*db_, list.Rows, false);
    EXPECT_EQ(CheckedInTable({a, b, c}), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(list.Rows[2].Warning(), 0);
}

// The list keeps only the first 255 characters of the address, while the row stored in the table
// holds the whole of it.
TEST_F(SiteList, LongAddressesAreCutTo255Characters) {
    const std::string site = "http://dluga.pl/" + std::string(400, 'x');
    Add(kChild, kDay, 0.1, site);

    const TSiteList list = console::LoadSites(*db_, kChild, kDay);

    EXPECT_EQ(list.Rows[0].Url, site.substr(0, 255));
}

} // namespace
