// The visited-sites frame on a real sitelog: the empty list, the current row
// and its category, marking blocked requests seen, and opening an address
// through xdg-open.
#include "console/core/ui/TfrmUrlList.h"
#include "tests/common/RecordingProgram.h"
#include "tests/common/ScopedPathPrefix.h"
#include "tests/common/TestSandbox.h"
#include "tests/foundation/ui/ChildWidget.h"
#include "tests/platform/db/DbTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace console {
namespace {

using platform::db::Access;
using platform::db::Table;
using ui_test::ChildOrThrow;

// Day number on which the tests add visits. LoadSites lists only the rows of the day it is given,
// except day 0.
constexpr int kDay = 39083;
constexpr int kChild = 2;

// Each test gets its own empty-schema sandbox database, and SetUp hands it to the frame before any
// LoadSites call.
class UrlList : public ::testing::Test {
protected:
    void SetUp() override { frame_.SetDatabase(*db_); }
    // Adds one visit for kChild through a read-write table opened just for this call and returns
    // its id for Checked. An empty category is an allowed request, and checked false leaves it
    // unseen.
    int Add(int day, const std::string& site, const std::string& category = "",
            bool checked = false) {
        Table sitelog(*db_, "sitelog", Access::ReadWrite);
        return db_test::AddVisit(sitelog, kChild, day, site, category, checked);
    }
    // Reads the row back by id, so it sees what the frame wrote to the database, not what the grid
    // shows.
    bool Checked(int id) {
        Table sitelog(*db_, "sitelog", Access::ReadOnly);
        EXPECT_TRUE(sitelog.FindKey({id}));
        return sitelog.FieldByName("checked").AsBoolean();
    }
    QTableWidget& Grid() { return ChildOrThrow<QTableWidget>(frame_, "grdSites"); }
    // isHidden, not isVisible: the frame is never shown, so isVisible would be false for every
    // child.
    bool Shown(const char* name) { return !ChildOrThrow<QWidget>(frame_, name).isHidden(); }

    // Declaration order matters: the sandbox exists before db_ opens it, and frame_ is destroyed
    // first, so it never outlives the database it was given.
    db_test::DbSandbox sandbox_{db_test::DbSandbox::Start::EmptySchema};
    std::unique_ptr<platform::db::Database> db_ = sandbox_.Open();
    TfrmUrlList frame_;
};

TEST_F(UrlList, ADayWithoutRequestsShowsTheEmptyPanelAndDisablesTheButtons) {
    Add(kDay + 1, "jutro.pl");
    frame_.LoadSites(kChild, kDay);

    EXPECT_TRUE(frame_.IsEmpty());
    EXPECT_TRUE(Shown("panListIsEmpty"));
    EXPECT_FALSE(Shown("panWarning"));
    EXPECT_FALSE(ChildOrThrow<QToolButton>(frame_, "btnOpenSite").isEnabled());
    EXPECT_FALSE(ChildOrThrow<QToolButton>(frame_, "btnShowPreview").isEnabled());
    EXPECT_EQ(Grid().rowCount(), 0);
}

// Of the four rows, d is already seen and b has no category, so the last unseen blocked row is c,
// at row 2.
TEST_F(UrlList, TheLastUnseenBlockedRequestIsCurrentWithItsCategory) {
    Add(kDay, "a.pl", "P");
    Add(kDay, "b.pl");
    Add(kDay, "c.pl", "D");
    Add(kDay, "d.pl", "S", true);
    frame_.LoadSites(kChild, kDay);

    ASSERT_EQ(Grid().rowCount(), 4);
    EXPECT_EQ(Grid().currentRow(), 2);
    EXPECT_EQ(Grid().item(2, 3)->text(), "c.pl");
    EXPECT_TRUE(Shown("panWarning"));
    EXPECT_EQ(ChildOrThrow<QLabel>(frame_, "labCategory").text(), "narkotyki");
    EXPECT_FALSE(Shown("panListIsEmpty"));
    EXPECT_TRUE(ChildOrThrow<QToolButton>(frame_, "btnOpenSite").isEnabled());
    // The scroll bar is one-based: its maximum is 4 for four rows and its value is 3 for row 2. So
    // setValue(2) below selects row 1, the allowed b.
    EXPECT_EQ(ChildOrThrow<QScrollBar>(frame_, "sbSites").maximum(), 4);
    EXPECT_EQ(ChildOrThrow<QScrollBar>(frame_, "sbSites").value(), 3);

    // The scroll bar moves the current row; an allowed request shows no warning.
    ChildOrThrow<QScrollBar>(frame_, "sbSites").setValue(2);
    EXPECT_EQ(Grid().currentRow(), 1);
    EXPECT_FALSE(Shown("panWarning"));
}

// Day 0 lists the unseen blocked visits of every day: a and c but not the allowed b, hence two
// rows.
TEST_F(UrlList, TheCheckBoxMarksEveryBlockedRequestSeenAndDayZeroIsThenEmpty) {
    const int a = Add(kDay, "a.pl", "P");
    const int b = Add(kDay, "b.pl");
    const int c = Add(kDay - 3, "c.pl", "V");
    frame_.LoadSites(kChild, 0);
    ASSERT_EQ(Grid().rowCount(), 2);

    ChildOrThrow<QCheckBox>(frame_, "chbUrlsChecked").click();

    EXPECT_TRUE(Checked(a));
    EXPECT_FALSE(Checked(b));
    EXPECT_TRUE(Checked(c));
    EXPECT_FALSE(Shown("panWarning"));
    // With both rows marked seen, day 0 now finds nothing, while the box stays ticked.
    frame_.LoadSites(kChild, 0);
    EXPECT_TRUE(frame_.IsEmpty());
    EXPECT_TRUE(ChildOrThrow<QCheckBox>(frame_, "chbUrlsChecked").isChecked());
}

// SetShowDate(false) hides the date column at once, and the column stays hidden after a reload, as
// does column 4.
TEST_F(UrlList, TheDateColumnFollowsSetShowDate) {
    Add(kDay, "a.pl");
    frame_.LoadSites(kChild, kDay);
    EXPECT_FALSE(Grid().isColumnHidden(1));
    EXPECT_EQ(Grid().item(0, 1)->text(), "2007-01-01");
    EXPECT_EQ(Grid().item(0, 2)->text(), "12:00:00");
    frame_.SetShowDate(false);
    EXPECT_TRUE(Grid().isColumnHidden(1));
    frame_.LoadSites(kChild, kDay);
    EXPECT_TRUE(Grid().isColumnHidden(1));
    EXPECT_TRUE(Grid().isColumnHidden(4));
}

TEST_F(UrlList, AnAddressWithoutProtocolOpensWithHttpInFront) {
    // A stand-in for the desktop's handler that writes down what it opens.
    testing_support::TestSandbox tools;
    // PlaceRecordingProgram returns the file that the fake xdg-open writes. ScopedPathPrefix puts
    // its folder first on PATH, so the frame runs it.
    const std::string opened = testing_support::PlaceRecordingProgram(tools.Root() + "/xdg-open");
    testing_support::ScopedPathPrefix path(tools.Root());
    Add(kDay, "strona.pl/katalog/?q=1");
    frame_.LoadSites(kChild, kDay);

    ChildOrThrow<QToolButton>(frame_, "btnOpenSite").click();
    // The program is started but not waited on, so the test polls up to ten seconds for its file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(opened); }, 10000));
    EXPECT_EQ(db_test::ReadFile(opened), "http://strona.pl/katalog/?q=1\n");
}

} // namespace
} // namespace console
