// Time ticks and the visit log written by the agent program.
#include "foundation/core/ActivityGraph.h"
#include "foundation/core/AgentChannel.h"
#include "foundation/core/DateTime.h"
#include "platform/db/Table.h"
#include "tests/agent/AgentInstallation.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using enum foundation::TAgentCommand;
using agent_testing::AgentInstallation;
using foundation::AgentReplyHandled;
using foundation::EncodeDate;
using foundation::Hex64ToBinary;
using foundation::kGraphSlots;
using foundation::Today;
using platform::db::Access;
using platform::db::Table;

// Result of one day-row lookup; found stays false and the other fields keep their defaults when
// the user has no row for that day.
struct DayRow {
    bool found = false;
    // Minutes counted for the day, as the agent stored them in the row.
    int minutes = 0;
    // The graph column expanded by Hex64ToBinary into one '0' or '1' character per slot, which is
    // the form the tests compare against.
    std::string slots;
};

// Opens a fresh read-only connection on each call, so every read sees what the agent committed
// since the previous one.
DayRow ReadDayRow(AgentInstallation& install, int userId, int day) {
    auto database = install.OpenDatabase();
    Table nettime(*database, "nettime", Access::ReadOnly);
    // Index keyed on user id, then date, matching the {userId, day} pair handed to FindKey below.
    nettime.SetIndex("idxUserIdDate");
    DayRow row;
    if (!nettime.FindKey({userId, day}))
        return row;
    row.found = true;
    row.minutes = nettime.FieldByName("minutes").AsInteger();
    Hex64ToBinary(nettime.FieldByName("graph").AsString(), row.slots);
    return row;
}

// The agent's clock comes from a file that libfaketime reads on every call,
// so a test never sees the day change between the agent's reading of the
// clock and its own.
class VisitLogTest : public ::testing::Test {
protected:
    // Every test starts from noon on the date Today() returns; the midnight test moves the clock
    // before starting the agent.
    void SetUp() override {
        childId = install.AddUser({.name = "Ania", .password = "kot"});
        SetClock("2026-12-14 12:00:00");
    }
    // The "@" prefix makes libfaketime start the agent's clock at the given moment and let it run
    // from there. A later call rewrites the file and moves the clock.
    void SetClock(const std::string& moment) { std::ofstream(clockFile) << "@" << moment << "\n"; }
    // Shadows foundation::Today, so expectations use the fixed date of the clock file rather than
    // the host's real date.
    static int Today() { return static_cast<int>(EncodeDate(2026, 12, 14)); }
    // Starts the agent with libfaketime preloaded, then makes the child the current user; the
    // monotonic clock stays real, so only wall time is faked.
    void StartAsChild() {
        install.StartAgent(false, {{"LD_PRELOAD", VIGILOR_FAKETIME_LIBRARY},
                                   {"FAKETIME_TIMESTAMP_FILE", clockFile},
                                   {"FAKETIME_NO_CACHE", "1"},
                                   {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}});
        install.Send(acSetUser, childId);
        // The agent answers by writing the current user id back into the shared block.
        ASSERT_EQ(install.Block().FUserId, childId);
    }
    // Logs one visit through command 6, with the address in FParam1 and the category in FParam2;
    // FResult carries the record number that command 7 later takes.
    int LogVisit(const std::string& site, const std::string& category) {
        install.Block().FParam1.Set(site);
        install.Block().FParam2.Set(category);
        EXPECT_EQ(install.Send(acAddURLToLog), AgentReplyHandled);
        return install.Block().FResult;
    }

    AgentInstallation install;
    // Declared after install, so install is already built when InstallDir() is called here; the
    // clock file sits one level above the installation.
    std::string clockFile = install.InstallDir() + "../clock";
    // Filled in SetUp with the id AddUser returns.
    int childId = 0;
};

TEST_F(VisitLogTest, FirstVisitOfTheDayCreatesTheDayRowThatTheTickFills) {
    StartAsChild();
    int recordNumber = LogVisit("http://example.pl/a?x=1", "");
    EXPECT_GT(recordNumber, 0);

    // The visit alone creates today's row with minutes 1 and every slot still '0'.
    DayRow day = ReadDayRow(install, childId, Today());
    ASSERT_TRUE(day.found);
    EXPECT_EQ(day.minutes, 1);
    EXPECT_EQ(day.slots, std::string(kGraphSlots, '0'));

    // The first tick fills one slot, and the row's minutes become 5, replacing the 1 from the
    // visit instead of adding to it.
    install.Send(acUpdateUserTime);
    day = ReadDayRow(install, childId, Today());
    EXPECT_EQ(day.minutes, 5);
    EXPECT_EQ(std::count(day.slots.begin(), day.slots.end(), '1'), 1);
    // The reply also carries the day's total in the shared block.
    EXPECT_EQ(install.Block().FDayMinutes, 5);

    install.Send(acUpdateUserTime);
    // The total follows filled slots, not the number of ticks.
    EXPECT_EQ(ReadDayRow(install, childId, Today()).minutes, 5) << "the same slot again";
}

TEST_F(VisitLogTest, VisitRowsAndTheirCategory) {
    StartAsChild();
    // An empty category logs an allowed visit; the "P" visit is stored as forbiden at once, as the
    // expectations below show.
    int allowed = LogVisit("http://example.pl/a?x=1", "");
    int blocked = LogVisit("http://zly.pl/", "P");
    int later = LogVisit("http://example.pl/b", "");
    // On an empty log, record numbers run consecutively.
    EXPECT_EQ(blocked, allowed + 1);
    EXPECT_EQ(later, blocked + 1);

    // Command 7 takes the record number in FParam and the new category in FParam1; giving the
    // allowed visit a category also marks it forbiden.
    install.Block().FParam = allowed;
    install.Block().FParam1.Set("S");
    EXPECT_EQ(install.Send(acUpdateURLLog), AgentReplyHandled);
    // Record number 0 names no row, so this call changes nothing, and the third row stays
    // uncategorised and allowed.
    install.Block().FParam = 0;
    install.Block().FParam1.Set("V");
    EXPECT_EQ(install.Send(128 + acUpdateURLLog), AgentReplyHandled) << "128 + 7 acts as 7";

    auto database = install.OpenDatabase();
    Table sitelog(*database, "sitelog", Access::ReadOnly);
    ASSERT_EQ(sitelog.RecordCount(), 3);
    struct Expected {
        std::string site, category;
        bool forbiden;
    };
    // Rows are read back in insertion order from First(), one expectation per logged visit.
    std::vector<Expected> expected = {{"http://example.pl/a?x=1", "S", true},
                                      {"http://zly.pl/", "P", true},
                                      {"http://example.pl/b", "", false}};
    sitelog.First();
    for (const Expected& row : expected) {
        EXPECT_EQ(sitelog.FieldByName("site").AsString(), row.site);
        EXPECT_EQ(sitelog.FieldByName("category").AsString(), row.category) << row.site;
        EXPECT_EQ(sitelog.FieldByName("forbiden").AsBoolean(), row.forbiden) << row.site;
        // checked stays false for every row; neither command sets it.
        EXPECT_FALSE(sitelog.FieldByName("checked").AsBoolean());
        EXPECT_EQ(sitelog.FieldByName("user_id").AsInteger(), childId);
        EXPECT_EQ(sitelog.FieldByName("date").AsInteger(), Today());
        sitelog.Next();
    }
}

// A long log that other programs thin out (the console clears old visits):
// every number command 6 hands out keeps naming its own row for command 7,
// whatever was deleted before or after it.
TEST_F(VisitLogTest, RecordNumbersKeepNamingTheirRowsAfterManyRowsAndDeletions) {
    // Old visits are written straight into the table before the agent starts, dated the day
    // before.
    constexpr int kOldVisits = 5000;
    {
        auto database = install.OpenDatabase();
        Table sitelog(*database, "sitelog", Access::ReadWrite);
        // One transaction holds all 5000 appends instead of a commit per row.
        database->StartTransaction();
        for (int n = 1; n <= kOldVisits; ++n) {
            sitelog.Append();
            sitelog.FieldByName("user_id").SetAsInteger(childId);
            sitelog.FieldByName("date").SetAsInteger(Today() - 1);
            sitelog.FieldByName("site").SetAsString("http://stary.pl/" + std::to_string(n));
            sitelog.Post();
        }
        database->Commit(true);
    }
    StartAsChild();
    // Deletes through a separate connection while the agent keeps running, as another program
    // would.
    auto deleteVisits = [&](const std::string& where) {
        install.OpenDatabase()->ExecSQL("DELETE FROM sitelog WHERE " + where);
    };
    auto setCategory = [&](int recordNumber, const std::string& category) {
        install.Block().FParam = recordNumber;
        install.Block().FParam1.Set(category);
        EXPECT_EQ(install.Send(acUpdateURLLog), AgentReplyHandled);
    };

    // With 5000 old rows and nothing deleted, the first number is 5001.
    int first = LogVisit("http://a.pl/", "");
    EXPECT_EQ(first, kOldVisits + 1) << "the position in the log while nothing was deleted";
    // Removes 2501 rows: ids 1 to 2500, and 4000.
    deleteVisits("id_sitelog <= 2500 OR id_sitelog = 4000");
    int second = LogVisit("http://b.pl/", "");
    EXPECT_GT(second, first);
    // Both numbers still find their rows after the deletion, whatever ids were removed around
    // them.
    setCategory(first, "S");
    setCategory(second, "P");

    // Deleting the visit numbered second makes that number name nothing.
    deleteVisits("site = 'http://b.pl/'");
    int third = LogVisit("http://c.pl/", "");
    EXPECT_GT(third, second) << "a deleted visit's number is not handed out again";
    setCategory(second, "V"); // names no row any more: nothing changes
    setCategory(third, "D");

    auto database = install.OpenDatabase();
    // Picks every row that received a category or was logged by the agent; old rows without a
    // category are left out.
    auto changed = database->Query("SELECT id_sitelog, site, category, forbiden FROM sitelog "
                                   "WHERE category <> '' OR site NOT LIKE 'http://stary.pl/%' "
                                   "ORDER BY id_sitelog");
    ASSERT_EQ(changed.rows.size(), 2u);
    EXPECT_EQ(changed.rows[0][0].Integer(), first);
    EXPECT_EQ(changed.rows[0][1].Text(), "http://a.pl/");
    EXPECT_EQ(changed.rows[0][2].Text(), "S");
    // The categorised first visit is forbiden.
    EXPECT_EQ(changed.rows[0][3].Integer(), 1);
    EXPECT_EQ(changed.rows[1][0].Integer(), third);
    EXPECT_EQ(changed.rows[1][1].Text(), "http://c.pl/");
    EXPECT_EQ(changed.rows[1][2].Text(), "D");
    // 5000 old rows less the 2501 deleted leave 2499, plus the first and third visits, giving
    // 2501.
    EXPECT_EQ(database->TableRecordCount("sitelog"), kOldVisits - 2501 + 2);
}

TEST_F(VisitLogTest, TickAfterMidnightStartsTheNextDayRow) {
    // Two and a half minutes before midnight.
    SetClock("2026-12-14 23:57:30");
    StartAsChild();
    int evening = Today();

    install.Send(acUpdateUserTime);
    DayRow first = ReadDayRow(install, childId, evening);
    ASSERT_TRUE(first.found);
    // The expected strings imply 288 slots, so 23:57:30 falls in the last one.
    EXPECT_EQ(first.slots, std::string(287, '0') + "1");
    EXPECT_EQ(first.minutes, 5);

    // The clock file is re-read on every call, so the running agent sees the new day at its next
    // tick.
    SetClock("2026-12-15 00:01:00");
    install.Send(acUpdateUserTime);
    DayRow next = ReadDayRow(install, childId, evening + 1);
    ASSERT_TRUE(next.found);
    // 00:01 falls in the first slot of the new date's row.
    EXPECT_EQ(next.slots, "1" + std::string(287, '0'));
    EXPECT_EQ(next.minutes, 5);
    EXPECT_EQ(install.Block().FDayMinutes, 5);
    EXPECT_EQ(ReadDayRow(install, childId, evening).minutes, 5) << "the evening row stays";
}

// A visit log whose table does not open is repaired when the agent starts,
// and the next visit is logged in it.
TEST_F(VisitLogTest, RepairedVisitLogTakesTheNextVisit) {
    // Root page number of the sitelog table's b-tree, read from sqlite_master before the damage.
    int rootPage = 0;
    {
        auto database = install.OpenDatabase();
        auto result =
            database->Query("SELECT rootpage FROM sqlite_master WHERE name = ?", {"sitelog"});
        ASSERT_EQ(result.rows.size(), 1u);
        rootPage = static_cast<int>(result.rows[0][0].Integer());
    }
    constexpr int kPageSize = 1024; // SQLCipher's page
    std::fstream file(install.DBDir() + platform::db::Database::kFileName,
                      std::ios::in | std::ios::out | std::ios::binary);
    // Pages are numbered from 1, so page n starts at (n - 1) * 1024. With a root page of 3, the
    // write begins at byte 2348, which is 300 bytes into that page.
    file.seekp((rootPage - 1) * kPageSize + 300);
    file << std::string(200, '\x5a');
    file.close();
    // Confirms the overwrite broke the table before the agent gets to repair it.
    ASSERT_ANY_THROW(Table(*install.OpenDatabase(), "sitelog", Access::ReadOnly))
        << "the page damage did not take";

    StartAsChild();
    int recordNumber = LogVisit("http://example.pl/po-naprawie", "");
    EXPECT_GT(recordNumber, 0);
    // The message is built only when the expectation fails, so front() is read only when a box
    // exists.
    EXPECT_TRUE(install.Boxes().empty()) << install.Boxes().front();

    auto database = install.OpenDatabase();
    Table sitelog(*database, "sitelog", Access::ReadOnly);
    // The repaired table holds only the visit logged after the repair.
    ASSERT_EQ(sitelog.RecordCount(), 1);
    EXPECT_EQ(sitelog.FieldByName("site").AsString(), "http://example.pl/po-naprawie");
    EXPECT_EQ(sitelog.FieldByName("date").AsInteger(), Today());
}

} // namespace
