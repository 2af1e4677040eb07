// The agent's database routines on a sandboxed copy of the shipped database.
#include "agent/ProfileLoader.h"
#include "agent/TimeAccounting.h"
#include "agent/UrlVerdicts.h"
#include "agent/VisitOwnership.h"
#include "agent/WordListExport.h"
#include "foundation/core/ActivityGraph.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/SharedBlock.h"
#include "platform/db/Table.h"
#include "tests/agent/AgentInstallation.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

using agent_testing::AgentInstallation;
using foundation::BinaryToHex64;
using foundation::CloseSharedBlock;
using foundation::EncodeDate;
using foundation::kGraphSlots;
using foundation::Now;
using foundation::OpenSharedBlock;
using foundation::Shared;
using foundation::SharedBlock;
using foundation::TDateTime;
using platform::db::Access;
using platform::db::Table;

// A posted visit's row is found by its sender's own visit number only; a
// category for a visit not yet there waits for it.
TEST(VisitOwnership, PostedVisitsAreTheirSendersOnly) {
    agent::TVisitOwnership owners;
    EXPECT_EQ(owners.Posted(1000, 10, 1, 55), std::nullopt);
    EXPECT_EQ(owners.RowOfVisit(1000, 10, 1, "P"), 55);
    EXPECT_EQ(owners.RowOfVisit(1000, 11, 1, "P"), std::nullopt) << "another pid";
    EXPECT_EQ(owners.RowOfVisit(1001, 10, 1, "P"), std::nullopt) << "another uid";
    EXPECT_EQ(owners.Posted(1000, 10, 2, 56), std::nullopt) << "nothing waited for visit 2";
    EXPECT_EQ(owners.Posted(1000, 11, 1, 57), "P") << "waited under pid 11";
    EXPECT_EQ(owners.RowOfVisit(1000, 10, 3, "S"), std::nullopt);
    EXPECT_EQ(owners.RowOfVisit(1000, 10, 3, "V"), std::nullopt) << "the later category counts";
    EXPECT_EQ(owners.Posted(1000, 10, 3, 0), "V");
    EXPECT_EQ(owners.RowOfVisit(1000, 10, 3, "D"), 0) << "a visit that got no row";
    EXPECT_EQ(owners.RowOfVisit(1000, 10, 0, "D"), 0);
    EXPECT_EQ(owners.RowOfVisit(1000, 10, -4, "D"), 0);
}

TEST(VisitOwnership, KeepsTheLatestVisitsOfTheLatestSenders) {
    agent::TVisitOwnership owners;
    const auto rows = static_cast<std::int32_t>(agent::TVisitOwnership::kRowsPerSender);
    for (std::int32_t visit = 1; visit <= rows + 1; ++visit)
        owners.Posted(1000, 10, visit, visit + 100);
    EXPECT_EQ(owners.RowOfVisit(1000, 10, 2, "P"), 102);
    EXPECT_EQ(owners.RowOfVisit(1000, 10, rows + 1, "P"), rows + 101);
    EXPECT_EQ(owners.RowOfVisit(1000, 10, 1, "P"), std::nullopt) << "the oldest went";
    for (pid_t pid = 100; pid < 100 + static_cast<pid_t>(agent::TVisitOwnership::kSenders); ++pid)
        owners.Posted(1000, pid, 1, 1);
    EXPECT_EQ(owners.RowOfVisit(1000, 10, 2, "P"), std::nullopt) << "the sender went";
    EXPECT_EQ(owners.RowOfVisit(1000, 100 + 1, 1, "P"), 1);
}

struct SlotCase {
    int hour, minute, second;
    int slot;
};

void PrintTo(const SlotCase& c, std::ostream* os) {
    *os << c.hour << ":" << c.minute << ":" << c.second << " -> " << c.slot;
}

class SlotOfTimeTest : public ::testing::TestWithParam<SlotCase> {};

TEST_P(SlotOfTimeTest, FiveMinuteSlotsFromMidnight) {
    const SlotCase& c = GetParam();
    TDateTime moment =
        EncodeDate(2007, 1, 7) + (c.hour * 3600 + c.minute * 60 + c.second) / 86400.0;
    EXPECT_EQ(agent::SlotOfTime(moment), c.slot) << c.hour << ":" << c.minute << ":" << c.second;
}

INSTANTIATE_TEST_SUITE_P(Moments, SlotOfTimeTest,
                         ::testing::Values(SlotCase{0, 0, 0, 1}, SlotCase{0, 4, 59, 1},
                                           SlotCase{0, 5, 0, 2}, SlotCase{12, 34, 0, 151},
                                           SlotCase{23, 55, 0, 288}, SlotCase{23, 57, 0, 288},
                                           SlotCase{23, 59, 59, 288}));

// Each byte of the Windows-1250 line XOR-ed with the key byte at the same
// position (repeating), as two lower-case hexadecimal digits.
std::string Scrambled(const std::string& key, const std::string& cp1250) {
    std::string hex;
    char digits[3];
    for (std::size_t i = 0; i < cp1250.size(); ++i) {
        std::snprintf(digits, sizeof digits, "%02x",
                      static_cast<unsigned char>(cp1250[i] ^ key[i % key.size()]));
        hex += digits;
    }
    return hex;
}

// A kept answer is the asking user's, for the address as it was asked, and
// only while the address tables are as they were when it was kept.
TEST(UrlVerdictsTest, AnswerOnlyTheSameUserAddressAndLists) {
    const agent::TUrlVerdicts::ListsState lists{7, 3};
    agent::TUrlVerdicts verdicts;
    verdicts.Keep(1, "http://gry.pl/", {1, "S"}, lists);
    const agent::TUrlVerdicts::Verdict* kept = verdicts.Find(1, "http://gry.pl/", lists);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Answer, 1);
    EXPECT_EQ(kept->Category, "S");
    EXPECT_EQ(verdicts.Find(2, "http://gry.pl/", lists), nullptr) << "another user";
    EXPECT_EQ(verdicts.Find(1, "http://GRY.pl/", lists), nullptr) << "another spelling";
    EXPECT_EQ(verdicts.Find(1, "http://gry.pl/", {8, 3}), nullptr) << "another program wrote";
    EXPECT_EQ(verdicts.Find(1, "http://gry.pl/", lists), nullptr)
        << "gone for good, also when the state seems to come back";
}

TEST(WordLineTest, ThreeFieldsScrambledWithTheKey) {
    const std::string key = "Kr0pla-Rosy7";
    EXPECT_EQ(agent::EncodeWordLine(key, "abc", "P", ""), Scrambled(key, "abc\tP\t"));
    EXPECT_EQ(agent::EncodeWordLine(key, "abc", "P", "").size(), 12u);
    EXPECT_EQ(agent::EncodeWordLine(key, "żółć i gęś", "S", "M"),
              Scrambled(key, "\xbf\xf3\xb3\xe6 i g\xea\x9c\tS\tM"))
        << "Polish letters in Windows-1250, the key repeating past 12 bytes";
}

class AgentTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        childId = install.AddUser({.name = "Ania", .password = "", .daytime = 60, .timeend = 20});
        parentId = install.AddUser({.name = "Mama", .password = "m", .parent = true});
        database = install.OpenDatabase();
        users = std::make_unique<Table>(*database, "user", Access::ReadOnly);
        nettime = std::make_unique<Table>(*database, "nettime", Access::ReadWrite);
        nettime->SetIndex("idxUserIdDate");
        OpenSharedBlock();
    }
    void TearDown() override { CloseSharedBlock(); }

    void AddDay(int userId, int day, const std::string& graph) {
        nettime->Append();
        nettime->FieldByName("user_id").SetAsInteger(userId);
        nettime->FieldByName("date").SetAsInteger(day);
        nettime->FieldByName("graph").SetAsString(graph);
        nettime->FieldByName("minutes").SetAsInteger(0);
        nettime->Post();
    }
    static std::string Graph(int usedSlots) {
        std::string slots(kGraphSlots, '0');
        std::fill_n(slots.begin(), usedSlots, '1');
        std::string hex;
        BinaryToHex64(slots, hex);
        return hex;
    }

    AgentInstallation install;
    int childId = 0;
    int parentId = 0;
    std::unique_ptr<platform::db::Database> database;
    std::unique_ptr<Table> users;
    std::unique_ptr<Table> nettime;
};

TEST_F(AgentTablesTest, WeekMinutesCountTheDaysSinceMondayBeforeToday) {
    int wednesday = static_cast<int>(EncodeDate(2007, 1, 10));
    AddDay(childId, wednesday - 3, Graph(7)); // the Sunday before: another week
    AddDay(childId, wednesday - 2, Graph(1)); // Monday
    AddDay(childId, wednesday - 1, Graph(2)); // Tuesday
    AddDay(childId, wednesday, Graph(4));     // today
    AddDay(parentId, wednesday - 1, Graph(9));

    TDateTime noon = wednesday + 0.5;
    EXPECT_EQ(agent::WeekMinutes(childId, *nettime, noon), 15);
    EXPECT_EQ(agent::DayMinutes(childId, *nettime, noon), 20);
    EXPECT_EQ(agent::WeekMinutes(childId, *nettime, wednesday - 2 + 0.5), 0) << "on Monday";
}

TEST_F(AgentTablesTest, ProfileOfAChildThenOfAParent) {
    TDateTime now = Now();
    AddDay(childId, static_cast<int>(now), Graph(3));
    ASSERT_TRUE(agent::LoadUserProfile(childId, *users, *nettime, now));
    SharedBlock& block = *Shared();
    EXPECT_EQ(block.FUserId, childId);
    EXPECT_EQ(block.FDayMinutes, 15);
    EXPECT_EQ(block.FDayTime, 60);
    EXPECT_EQ(block.FTimeEnd, 20);
    EXPECT_EQ(block.FContentRestr.Get(), "PSVD");

    ASSERT_TRUE(agent::LoadUserProfile(parentId, *users, *nettime, now));
    EXPECT_TRUE(block.FIsParent);
    EXPECT_EQ(block.FDayMinutes, 0);
    EXPECT_EQ(block.FContentRestr.Get(), "");
    EXPECT_FALSE(block.FExeBlocking);
    EXPECT_FALSE(block.FDocBlocking);
    EXPECT_FALSE(block.FTimeRestrictions);
    EXPECT_EQ(block.FDayTime, 60) << "the child's limits stay";
    EXPECT_EQ(block.FTimeEnd, 20);
}

TEST_F(AgentTablesTest, UnknownUserChangesNothing) {
    ASSERT_TRUE(agent::LoadUserProfile(childId, *users, *nettime, Now()));
    EXPECT_FALSE(agent::LoadUserProfile(9999, *users, *nettime, Now()));
    EXPECT_EQ(Shared()->FUserId, childId);
    EXPECT_EQ(Shared()->FUserName.Get(), "Ania");
}

TEST_F(AgentTablesTest, DamagedGraphFailsTheLoadWithoutHalfAProfile) {
    ::setenv("VIGILOR_MESSAGEBOX_LOG", install.BoxLog().c_str(), 1);
    ASSERT_TRUE(agent::LoadUserProfile(parentId, *users, *nettime, Now()));
    AddDay(childId, static_cast<int>(Now()), "ABC");
    EXPECT_FALSE(agent::LoadUserProfile(childId, *users, *nettime, Now()));
    EXPECT_EQ(Shared()->FUserId, parentId);
    EXPECT_EQ(Shared()->FUserName.Get(), "Mama");
    ASSERT_EQ(install.Boxes().size(), 1u);
    EXPECT_EQ(install.Boxes()[0].rfind("Vigilor - Błąd (LoadUserProfile): ", 0), 0u);
    ::unsetenv("VIGILOR_MESSAGEBOX_LOG");
}

TEST_F(AgentTablesTest, TickOnADamagedDayRowRaisesAndLeavesTheTableUsable) {
    SharedBlock& block = *Shared();
    block.FUserId = childId;
    block.FIsParent = false;
    TDateTime today = static_cast<int>(Now()) + 0.25;
    AddDay(childId, static_cast<int>(today), "ABC");
    EXPECT_ANY_THROW(agent::CountTimeSlot(block, *nettime, today));
    EXPECT_EQ(nettime->State(), platform::db::EditState::Browse);
    EXPECT_EQ(agent::CountTimeSlot(block, *nettime, today + 1), 5) << "the next day counts";
}

TEST_F(AgentTablesTest, TickForAParentOrNobodyCountsNothing) {
    SharedBlock& block = *Shared();
    block.FUserId = parentId;
    block.FIsParent = true;
    EXPECT_EQ(agent::CountTimeSlot(block, *nettime, Now()), -1);
    block.FUserId = -1;
    block.FIsParent = false;
    EXPECT_EQ(agent::CountTimeSlot(block, *nettime, Now()), -1);
    EXPECT_EQ(nettime->RecordCount(), 0);
}

TEST_F(AgentTablesTest, CategoryOfAVisitThatDoesNotExistChangesNothing) {
    Table sitelog(*database, "sitelog", Access::ReadWrite);
    SharedBlock& block = *Shared();
    block.FUserId = childId;
    int first = agent::AppendVisit(block, sitelog, "http://a.pl/", "", Now());
    agent::SetVisitCategory(sitelog, first + 5, "P");
    agent::SetVisitCategory(sitelog, -1, "P");
    sitelog.First();
    EXPECT_EQ(sitelog.FieldByName("category").AsString(), "");
    EXPECT_FALSE(sitelog.FieldByName("forbiden").AsBoolean());
}

} // namespace
