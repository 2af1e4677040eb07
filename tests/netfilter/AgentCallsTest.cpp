/*
 * Tests the filter's calls to a scripted agent: the time-limit check, starting and restarting the
 * agent, the shared block's views, argument cutting, posted visits, the user check with its word
 * lists, and the error pages for missing lists or settings. A parameterised suite drives
 * TimeExceededAt straight from a filled SharedBlock. The rest run on AgentFixture: SetAgentTable
 * scripts the agent's answers in entries led by a command number, then Attach is called.
 * AgentCommands and AgentLog return what the agent received. Requests go through Send and Receive,
 * and the tests check the context's state, the block and the logged commands.
 */
#include "netfilter/entry/AgentCalls.h"

#include "foundation/core/AgentChannel.h"
#include "netfilter/entry/SocketStates.h"
#include "netfilter/entry/VnetfCommon.h"
#include "platform/notify/MessageBox.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/WaitUntil.h"
#include "tests/netfilter/FilterTestSupport.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The agent requests, the user check and the time limits.
namespace netfilter::testing_support {
namespace {

// One row of the limit check: the day and week counts with their allowances, the allowed hours
// from begin up to end, the hour checked, and whether the limit must count as exceeded.
struct TimeCase {
    std::int32_t dayMinutes, dayTime, weekMinutes, weekTime, begin, end, hour;
    bool exceeded;
};

// Lets gtest print a failing row readably. It shows the counts, the allowances and the hour, but
// not the hours window or the expectation.
void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.dayMinutes << "/" << c.dayTime << " " << c.weekMinutes << "/" << c.weekTime << " hour "
        << c.hour;
}

class TimeExceededTest : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeExceededTest, KeepsTheLimitsOnlyWhenAllFourHold) {
    const TimeCase& c = GetParam();
    foundation::SharedBlock block{};
    // With restrictions on, the result must match the row. The same block with restrictions off
    // must never report the limit as exceeded, whatever its counts.
    block.FTimeRestrictions = true;
    block.FDayMinutes = c.dayMinutes;
    block.FDayTime = c.dayTime;
    block.FWeekMinutes = c.weekMinutes;
    block.FWeekTime = c.weekTime;
    block.FTimeBegin = c.begin;
    block.FTimeEnd = c.end;
    EXPECT_EQ(TimeExceededAt(block, c.hour), c.exceeded);
    block.FTimeRestrictions = false;
    EXPECT_FALSE(TimeExceededAt(block, c.hour));
}

// Rows 1 to 4 probe the window with begin 8 and end 22: hours 8 and 21 pass while 7 and 22 fail,
// so begin is inclusive and end exclusive. Row 5 reaches the day allowance (60 of 60). Rows 6 and
// 7 fit the day but test the day count added to the week count: 59+541=600 reaches 600, while
// 10+589=599 stays below.
INSTANTIATE_TEST_SUITE_P(
    Limits, TimeExceededTest,
    testing::Values(
        TimeCase{10, 60, 100, 600, 8, 22, 21, false}, TimeCase{10, 60, 100, 600, 8, 22, 22, true},
        TimeCase{10, 60, 100, 600, 8, 22, 7, true}, TimeCase{10, 60, 100, 600, 8, 22, 8, false},
        TimeCase{60, 60, 100, 600, 0, 24, 12, true}, TimeCase{59, 60, 541, 600, 0, 24, 12, true},
        TimeCase{10, 60, 589, 600, 0, 24, 12, false},
        // The week sum wraps as 32-bit arithmetic does: no limit kept by overflow.
        TimeCase{1, 60, 2147483647, 600, 0, 24, 12, false}));

class AgentCallsTest : public AgentFixture {
protected:
    // operator<< on a std::string writes every byte, embedded NULs included, which the
    // damaged-file test needs. Each call writes to the same sandbox path.
    std::string WordsSource(const std::string& content) {
        std::string path = sandbox.Root() + "/words.src";
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Waits (bounded) until the agent has logged a command line.
    bool AgentReceived(const std::string& prefix) {
        // Up to 500 polls 10 ms apart, so about five seconds in all. A match is any logged line
        // that starts with prefix.
        for (int i = 0; i < 500; ++i) {
            for (const std::string& line : AgentCommands()) {
                if (line.rfind(prefix, 0) == 0) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string Get(const std::string& target) {
        return "GET " + target + " HTTP/1.1\r\nHost: www.example.pl\r\n\r\n";
    }
};

TEST_F(AgentCallsTest, TheAgentIsNeverStartedWithThePreloadInItsEnvironment) {
    ::setenv("LD_PRELOAD", "/nonexistent/libvnetlay.so", 1);
    SetAgentTable({"12 user=7 name=Ala"});
    Attach();
    ::unsetenv("LD_PRELOAD");
    // The first log line is the agent's start record. The expected dash shows the variable absent
    // from its environment, although LD_PRELOAD was set while Attach ran.
    std::vector<std::string> log = AgentLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "start LD_PRELOAD=-");
}

TEST_F(AgentCallsTest, TheFiltersViewOutlivesTheChannelsReopeningOfTheBlock) {
    SetAgentTable({"12 user=7 name=Ala"});
    Attach();
    // The filter's view address is kept to prove that it does not move while the channel's mapping
    // is closed and reopened.
    const foundation::SharedBlock* before = &SharedView();
    StopAgent();
    // The channel's view goes away and comes back, as when it starts the agent.
    foundation::CloseSharedBlock();
    EXPECT_EQ(&SharedView(), before);
    EXPECT_EQ(SharedView().FUserId, 7);
    // After reopening, a write through the channel's pointer must show through the filter's
    // unchanged view.
    foundation::OpenSharedBlock();
    foundation::Shared()->FDayMinutes = 33;
    EXPECT_EQ(SharedView().FDayMinutes, 33) << "both views show one block";
}

TEST_F(AgentCallsTest, ReceivesOnOtherThreadsGoOnWhileTheAgentIsStartedAgain) {
    std::string words = WordsSource("");
    SetAgentTable({"12 user=7 name=Ala", "1 words=" + words});
    Attach();
    StopAgent();
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    // Each reader owns its buffer and its blocked context for user 7, and calls WSPRecv until
    // done, so receives overlap the restart on this thread.
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            ReceiveBuffer buffer(4096);
            while (!done) {
                SocketFilterContext context{};
                context.FState = fsBlock;
                context.FStateUser = 7;
                std::int32_t count = 0;
                WSPRecv(&context, &buffer.wsabuf, 1, &count);
            }
        });
    }
    SocketFilterContext context{};
    Send(context, Get("/a.html")); // finds the agent gone and starts it again
    // done is set only after Send returns, so the readers run through the whole restart.
    done = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(context.FState, fsScanPage);
    EXPECT_TRUE(AgentReceived("8 0 0 http://www.example.pl/a.html|"));
}

TEST_F(AgentCallsTest, ArgumentsAreCutTo255CharactersAndAllThreeAlwaysWritten) {
    SetAgentTable({"12 user=7 name=Ala", "6 result=5"});
    Attach();
    // The 99 left in FParam must not appear in the logged line. The 300-character argument is
    // logged as 255, and the answer 5 comes from the table's result=5.
    Block().FParam = 99;
    EXPECT_EQ(AskAgent(foundation::acAddURLToLog, std::string(300, 'a'), "P", 0), 5);
    auto commands = AgentCommands();
    EXPECT_EQ(commands.back(), "6 0 0 " + std::string(255, 'a') + "|P");
}

// Posted visits leave the block alone, count from 1 in each process and
// cut their texts as the block does; a forked child counts anew.
TEST_F(AgentCallsTest, PostedVisitsAreNumberedPerProcessAndCut) {
    SetAgentTable({"12 user=7 name=Ala"});
    Attach();
    // Set beforehand to prove that posting leaves the block's text parameter untouched.
    Block().FParam1.Set("kept");
    std::int32_t first = PostVisit(std::string(300, 'a'), std::string(300, 'P'));
    std::int32_t second = PostVisit("http://b.pl/", "");
    ASSERT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(Block().FParam1.Get(), "kept");
    pid_t child = ::fork();
    if (child == 0) {
        ::_exit(PostVisit("http://dziecko.pl/", "S") == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto posted = [this] {
        std::vector<std::string> lines;
        for (const std::string& line : AgentCommands()) {
            if (line.rfind("21 ", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    };
    // The posted lines may be logged after PostVisit returns, so the test waits for all three
    // before splitting them by the child's address.
    ASSERT_TRUE(::testing_support::WaitUntil([&] { return posted().size() == 3; }));
    std::vector<std::string> own;
    std::vector<std::string> childs;
    for (const std::string& line : posted()) {
        (line.find("dziecko") == std::string::npos ? own : childs).push_back(line);
    }
    // Each of the parent's texts is cut from 300 to 255 characters, and the lines carry the
    // parent's own numbers.
    EXPECT_EQ(own,
              (std::vector<std::string>{"21 " + std::to_string(first) + " 0 " +
                                            std::string(255, 'a') + "|" + std::string(255, 'P'),
                                        "21 " + std::to_string(second) + " 0 http://b.pl/|"}));
    EXPECT_EQ(childs, std::vector<std::string>{"21 1 0 http://dziecko.pl/|S"});
}

TEST_F(AgentCallsTest, AnAgentThatDiesMidRequestResetsTheBlockAndPostsANewLogin) {
    // die=1 on command 8 kills the agent during the address check. Afterwards the request is
    // blocked, the block's user is reset to -1, and the restarted agent receives a login as
    // command 11.
    SetAgentTable({"12 user=7 name=Ala restr=PSVD", "1 words=" + WordsSource(""), "8 die=1"});
    Attach();
    SocketFilterContext context{};
    Send(context, Get("/index.html"));
    EXPECT_EQ(context.FState, fsBlock);
    EXPECT_EQ(Block().FUserId, -1);
    EXPECT_TRUE(AgentReceived("11 0 ")) << "the restarted agent gets the posted login";
    ReceiveBuffer buffer(8192);
    std::string page = Receive(context, buffer, "network");
    EXPECT_NE(page.find("Nikt nie jest zalogowany"), std::string::npos);
}

// The failure resets the block and the agent logs the user in again before
// the response comes: the page is not scanned anew, with a word list that
// was never had or that may not fit, but stays blocked until a request has
// the list again.
class FailedRequestTest : public AgentCallsTest, public testing::WithParamInterface<const char*> {};

TEST_P(FailedRequestTest, StaysBlockedWhenTheUserIsPublishedAgain) {
    // The parameter kills the agent at the word export (1) or at the address check (8).
    SetAgentTable({"12 user=7 name=Ala restr=PSVD", GetParam(), "1 words=" + WordsSource("")});
    Attach();
    SocketFilterContext context{};
    Send(context, Get("/index.html"));
    EXPECT_EQ(context.FState, fsBlock);
    EXPECT_TRUE(WordListMissing());
    // Publishes the user again by hand, as a re-login would, to show that the context stays
    // blocked anyway.
    Block().FUserId = 7;
    Block().FUserName.Set("Ala");
    ReceiveBuffer buffer(8192);
    // Even a plain 200 response is replaced: its body text is gone and a block page's closing tag
    // appears.
    std::string page = Receive(context, buffer, "HTTP/1.1 200 OK\r\n\r\nnetwork");
    EXPECT_EQ(page.find("network"), std::string::npos) << page;
    EXPECT_NE(page.find("</html>"), std::string::npos) << "a block page: " << page;

    StopAgent(); // the agent started again still answers from the old table
    SetAgentTable({"12 user=7 name=Ala restr=PSVD", "1 words=" + WordsSource(""), "8 result=0",
                   "6 result=1"});
    // A fresh context, with a table that has the words and answers, scans again and clears the
    // missing-list flag.
    SocketFilterContext next{};
    Send(next, Get("/index.html"));
    EXPECT_EQ(next.FState, fsScanPage) << "the list is had again";
    EXPECT_FALSE(WordListMissing());
}

INSTANTIATE_TEST_SUITE_P(WordExportOrAddressCheck, FailedRequestTest,
                         testing::Values("1 die=1", "8 die=1"));

// Command 5 is never answered: that is no failed request. The reset and the
// re-login bring the reloaded profile, on which the same request is judged
// with lists built anew.
TEST_F(AgentCallsTest, AChangedConsoleSettingReloadsTheProfileForTheSameRequest) {
    // kot is listed in category P only. The 11 entry adds S, so the reloaded profile's
    // restrictions differ from the login's.
    std::string words = WordsSource(WordFile({"kot\tP\t"}));
    SetAgentTable({"12 user=7 name=Ala restr=P", "5 reply=0", "11 user=7 name=Ala restr=PS",
                   "1 words=" + words, "8 result=0", "6 result=1"});
    Attach();
    // A nonzero settings stamp makes the next request send the reload, command 5.
    Block().FSettingsStamp = 1234;
    SocketFilterContext context{};
    Send(context, Get("/a.html"));
    EXPECT_EQ(context.FState, fsScanPage);
    EXPECT_FALSE(WordListMissing());
    std::vector<std::string> commands = AgentCommands();
    auto reload = std::find_if(commands.begin(), commands.end(),
                               [](const std::string& c) { return c.starts_with("5 0 "); });
    ASSERT_NE(reload, commands.end());
    // Lines starting with 0 are skipped, so the first other command after the reload must be the
    // login, 11.
    auto relogin = std::find_if(reload + 1, commands.end(),
                                [](const std::string& c) { return !c.starts_with("0 "); });
    ASSERT_NE(relogin, commands.end());
    EXPECT_TRUE(relogin->starts_with("11 0 ")) << "the re-login follows the reload: " << *relogin;
    EXPECT_TRUE(std::any_of(reload, commands.end(), [](const std::string& c) {
        return c.starts_with("1 ");
    })) << "the lists are built from the reloaded profile";
    EXPECT_EQ(Lib().LastSettingsStamp, 0);
    EXPECT_EQ(Block().FSettingsStamp, 0);
    EXPECT_EQ(Block().FContentRestr.Get(), "PS");

    // The stamp is already cleared, so a second request must not reload again.
    SocketFilterContext next{};
    Send(next, Get("/b.html"));
    commands = AgentCommands();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.starts_with("5 "); }),
              1)
        << "once per change";
}

// The agent dies during the reload and the one started again logs nobody
// in: the re-login truly fails and the request is blocked.
TEST_F(AgentCallsTest, AReloadWhoseReLoginFailsBlocksTheRequest) {
    // This table answers the login and the export but dies on command 5. The first request shows
    // that the setup scans normally.
    SetAgentTable({"12 user=7 name=Ala", "5 die=1", "1 words=" + WordsSource("")});
    Attach();
    SocketFilterContext first{};
    Send(first, Get("/a.html"));
    ASSERT_EQ(first.FState, fsScanPage);

    // The new table has no login entry. The running agent keeps the old table and dies at the
    // reload, so only its successor reads this one, and there the re-login fails.
    SetAgentTable({"5 reply=0"});
    Block().FSettingsStamp = 1234;
    SocketFilterContext context{};
    Send(context, Get("/b.html"));
    EXPECT_EQ(context.FState, fsBlock);
    EXPECT_EQ(Block().FUserId, -1);
}

TEST_F(AgentCallsTest, ANewUserGetsNewListsAndTheSameUserKeepsThem) {
    // Two words in different categories: restriction P keeps one, and PS keeps both.
    std::string words = WordsSource(WordFile({"kot\tP\t", "pies\tS\t"}));
    SetAgentTable({"12 user=7 name=Ala restr=P", "1 words=" + words});
    Attach();
    EXPECT_TRUE(CheckUser());
    EXPECT_EQ(CurrentLists()->PageWordList().Size(), 1u);
    EXPECT_EQ(Lib().LastUserId, 7);
    EXPECT_FALSE(std::filesystem::exists(install + "Data/words.tmp")) << "read, then removed";

    // A repeated check for the same user must not export again. Switching to user 8 with PS must
    // export, making two exports in all.
    EXPECT_TRUE(CheckUser());
    Block().FUserId = 8;
    Block().FContentRestr.Set("PS");
    EXPECT_TRUE(CheckUser());
    EXPECT_EQ(CurrentLists()->PageWordList().Size(), 2u);
    int exports = 0;
    for (const std::string& line : AgentCommands()) {
        exports += line.rfind("1 ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(exports, 2);
}

TEST_F(AgentCallsTest, ADamagedWordFileGivesTheErrorPageForEveryRequest) {
    // Seven bytes, NULs included, that do not load as a word file.
    std::string damaged = WordsSource(std::string("6b6f\0\x01\x02", 7));
    SetAgentTable({"12 user=7 name=Ala", "1 words=" + damaged});
    Attach();
    SocketFilterContext context{};
    Send(context, Get("/a.html"));
    EXPECT_EQ(context.FState, fsBlock);
    // The temporary file is removed even though loading failed. The request gets the iso-8859-2
    // error page naming words.tmp, and a LoadWords error box is captured.
    EXPECT_TRUE(Lib().FilterErrorFlag);
    EXPECT_FALSE(std::filesystem::exists(install + "Data/words.tmp"));
    ReceiveBuffer buffer(8192);
    std::string page = Receive(context, buffer, "network");
    EXPECT_NE(page.find("charset=iso-8859-2"), std::string::npos);
    EXPECT_NE(page.find("words.tmp"), std::string::npos);
    auto captions = MessageBoxCaptions();
    EXPECT_NE(std::find(captions.begin(), captions.end(), "Vigilor - Błąd krytyczny (LoadWords)"),
              captions.end());
}

TEST_F(AgentCallsTest, AMissingWordFileAfterTheAnswerIsAnError) {
    // The table answers the login but has no words entry. No word file appears, so the check sets
    // the error flag and names words.tmp, yet still returns true.
    SetAgentTable({"12 user=7 name=Ala"});
    Attach();
    EXPECT_TRUE(CheckUser());
    EXPECT_TRUE(Lib().FilterErrorFlag);
    EXPECT_NE(LastErrorText().find("words.tmp"), std::string::npos);
}

TEST_F(AgentCallsTest, AFailedLoginLeavesNobodyLoggedIn) {
    // The login answer result=0 makes the check fail, and the library's last user stays 0.
    SetAgentTable({"12 result=0"});
    Attach();
    EXPECT_FALSE(CheckUser());
    EXPECT_EQ(Lib().LastUserId, 0);
}

TEST_F(AgentCallsTest, AMissingInstallationSettingMakesEveryRequestTheErrorPage) {
    // Deletes WordListKey from the installation's settings before Attach, so the error is already
    // flagged when Attach returns.
    platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSettingsKey,
                                platform::Access::ReadWrite, false)
        .DeleteValue("WordListKey");
    SetAgentTable({"12 user=7 name=Ala"});
    Attach();
    EXPECT_TRUE(Lib().FilterErrorFlag);
    SocketFilterContext context{};
    Send(context, Get("/a.html"));
    ReceiveBuffer buffer(8192);
    std::string page = Receive(context, buffer, "network");
    EXPECT_NE(page.find("charset=iso-8859-2"), std::string::npos);
    // The first captured box is the attach-time error: its caption names DLLEntry and its text
    // names the missing value.
    auto boxes = platform::ReadCapturedMessageBoxes(boxLog);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].caption, "Vigilor - Błąd krytyczny (DLLEntry)");
    EXPECT_NE(boxes[0].text.find("WordListKey"), std::string::npos);
}

} // namespace
} // namespace netfilter::testing_support
