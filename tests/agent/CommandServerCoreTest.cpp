// The agent's command server in this process: the real database and shared
// block of a sandboxed installation, the windows replaced by a recorder.
#include "agent/AgentError.h"
#include "agent/CommandServer.h"
#include "agent/DataModule.h"
#include "agent/GetUrlInfo.h"
#include "agent/VerdictGeneration.h"
#include "foundation/core/AgentChannel.h"
#include "foundation/core/SharedBlock.h"
#include "platform/db/Table.h"
#include "platform/shm/SharedMemory.h"
#include "tests/agent/AgentInstallation.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using agent_testing::AgentInstallation;
using foundation::acAddURLToLog;
using foundation::acBlockURL;
using foundation::acCanOpenURL;
using foundation::acGetDayTime;
using foundation::acHandshake;
using foundation::acInstallUpdates;
using foundation::acLoginUser;
using foundation::acRefreshState;
using foundation::acReleaseDatabase;
using foundation::acReloadDatabase;
using foundation::acReopenDatabase;
using foundation::acSetUser;
using foundation::acShowHelp;
using foundation::acShowLoginDialog;
using foundation::acUnblockURL;
using foundation::acUpdateURLLog;
using foundation::acUpdateUserTime;
using foundation::AgentReplyHandled;
using foundation::AgentRequest;
using foundation::kCommandMask;
using foundation::kHighestCommand;
using foundation::kNoVerdictGeneration;
using foundation::kSharedBlockName;
using foundation::kUnassignedCommand;
using foundation::MAKELONG;
using foundation::OpenAgentBlock;
using foundation::SharedBlock;
using foundation::VerdictGeneration;
using platform::ipc::HWND;
using platform::ipc::MessageSender;

constexpr HWND kAgentWindow = 0x4711;
constexpr MessageSender kRoot{0, 1001};
constexpr MessageSender kChild{65534, 1002};
constexpr MessageSender kOtherChild{65534, 1003};

// The tray and dialogs as calls, "LoginUser 0 0"; what the message loop
// would dispatch meanwhile is the test's to queue.
class RecordingWindows : public agent::TCommandWindows {
public:
    explicit RecordingWindows(agent::TdmMain& dm) : dm_(dm) {}

    HWND Handle() const override { return kAgentWindow; }
    void BringToFront(HWND Window) override { Record("BringToFront " + std::to_string(Window)); }
    void ProcessPendingMessages() override {
        Record("ProcessPendingMessages");
        std::vector<std::function<void()>> arrived;
        arrived.swap(pending);
        for (auto& request : arrived)
            request();
    }
    void BuildUserMenu() override { Record("BuildUserMenu"); }
    void UpdateTrayState() override { Record("UpdateTrayState"); }
    bool FindAutoLoginUser() override {
        return autoLoginUser != 0 && dm_.tblUser->FindKey({autoLoginUser});
    }
    void LoginUser(bool Automatic, HWND Owner) override {
        Record("LoginUser " + std::to_string(Automatic) + " " + std::to_string(Owner));
    }
    void ShowBlockURLDialog(const std::string& Address, bool Unblock, HWND Owner) override {
        Record("ShowBlockURLDialog " + Address + " " + std::to_string(Unblock) + " " +
               std::to_string(Owner));
        if (blockDialog)
            blockDialog();
    }
    void ShowHelp() override { Record("ShowHelp"); }
    // The timer the message loop would run.
    void CommitVisitsAfter(std::chrono::milliseconds delay) override {
        commitTimers.push_back(delay);
    }

    std::vector<std::string> calls;
    std::vector<std::chrono::milliseconds> commitTimers;
    std::vector<std::function<void()>> pending;
    int autoLoginUser = 0;
    // What the parent does in the block dialog.
    std::function<void()> blockDialog;

private:
    void Record(std::string call) { calls.push_back(std::move(call)); }
    agent::TdmMain& dm_;
};

// The agent's copy of the block, opened before the data module loads a
// profile into it.
struct AgentBlock {
    AgentBlock() { OpenAgentBlock(); }
};

class CommandServerCoreTest : public ::testing::Test {
protected:
    CommandServerCoreTest() {
        client.Open(kSharedBlockName, sizeof(SharedBlock));
        rootClient.Open(kSharedBlockName, sizeof(SharedBlock), platform::SharedMemory::View::Mapped,
                        platform::NameScope::Root);
    }

    // A request as a client sends it: arguments in the block, the answer
    // read back from it.
    std::int32_t Send(int command, std::int32_t lParam = 0, MessageSender sender = kRoot) {
        return server.WMFontChange(MAKELONG(AgentRequest, static_cast<std::uint16_t>(command)),
                                   lParam, sender);
    }
    // The block a sender of that uid writes its arguments into and reads
    // its answer from: root's own, or the session's.
    SharedBlock& Block(MessageSender sender = kRoot) {
        auto& view = sender.uid == 0 ? rootClient : client;
        return *static_cast<SharedBlock*>(view.Data());
    }

    // Read after the group's timer ran, as another program reads the log.
    std::string VisitCategory(int recordNumber) {
        server.CommitVisits();
        auto database = install.OpenDatabase();
        platform::db::Table sitelog(*database, "sitelog", platform::db::Access::ReadOnly);
        return sitelog.FindKey({recordNumber}) ? sitelog.FieldByName("category").AsString()
                                               : "(none)";
    }

    int VersionRows() {
        auto database = install.OpenDatabase();
        return platform::db::Table(*database, "version", platform::db::Access::ReadOnly)
            .RecordCount();
    }

    AgentInstallation install;
    int childId = install.AddUser({.name = "Ania", .password = "kot"});
    int parentId = install.AddUser({.name = "Mama", .password = "sekret", .parent = true});
    AgentBlock agentBlock;
    platform::SharedMemory client;
    platform::SharedMemory rootClient;
    agent::TdmMain dm{install.InstallDir()};
    RecordingWindows windows{dm};
    agent::TCommandServer server{dm, windows};
};

struct DispatchCase {
    const char* name;
    std::uint32_t wParam;
    std::int32_t reply;
    std::vector<std::string> calls;
    bool modalGuard = false; // refused while a modal window is open
};

void PrintTo(const DispatchCase& c, std::ostream* os) {
    *os << c.name;
}

class DispatchTest : public CommandServerCoreTest,
                     public ::testing::WithParamInterface<DispatchCase> {};

// Every request clears FResult first; the reply says whether it was handled.
TEST_P(DispatchTest, ReplyAndCallsOfTheWindows) {
    const DispatchCase& c = GetParam();
    Block().FResult = 42;
    Block().FParam3.Set("http://gry.pl/");
    EXPECT_EQ(server.WMFontChange(c.wParam, 77, kRoot), c.reply);
    EXPECT_EQ(Block().FResult, 0);
    EXPECT_EQ(windows.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DispatchTest,
    ::testing::Values(
        DispatchCase{"FontChangeBroadcast", 0, 0, {}},
        DispatchCase{"OtherLowWord", MAKELONG(2, acRefreshState), 0, {}},
        DispatchCase{"Unassigned", MAKELONG(AgentRequest, kUnassignedCommand), 0, {}},
        DispatchCase{"AboveTheHighest", MAKELONG(AgentRequest, kHighestCommand + 1), 0, {}},
        DispatchCase{"HighestNumber", MAKELONG(AgentRequest, kCommandMask), 0, {}},
        DispatchCase{"UnassignedPlus128", MAKELONG(AgentRequest, 128 + kUnassignedCommand), 0, {}},
        DispatchCase{"RefreshState",
                     MAKELONG(AgentRequest, acRefreshState),
                     AgentReplyHandled,
                     {"UpdateTrayState"}},
        DispatchCase{
            "ShowHelp", MAKELONG(AgentRequest, acShowHelp), AgentReplyHandled, {"ShowHelp"}},
        DispatchCase{"RefreshStatePlus128",
                     MAKELONG(AgentRequest, 128 + acRefreshState),
                     AgentReplyHandled,
                     {"UpdateTrayState"}},
        DispatchCase{
            "ReloadIsNotAnswered", MAKELONG(AgentRequest, acReloadDatabase), 0, {"BuildUserMenu"}},
        DispatchCase{"LoginUser",
                     MAKELONG(AgentRequest, acLoginUser),
                     AgentReplyHandled,
                     {"LoginUser 1 0"},
                     true},
        DispatchCase{"ShowLoginDialogForItsOwner",
                     MAKELONG(AgentRequest, acShowLoginDialog),
                     AgentReplyHandled,
                     {"LoginUser 0 77"},
                     true},
        DispatchCase{"BlockURL",
                     MAKELONG(AgentRequest, acBlockURL),
                     AgentReplyHandled,
                     {"ShowBlockURLDialog http://gry.pl/ 0 77"},
                     true},
        DispatchCase{"UnblockURL",
                     MAKELONG(AgentRequest, acUnblockURL),
                     AgentReplyHandled,
                     {"ShowBlockURLDialog http://gry.pl/ 1 77"},
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// An open modal window refuses the guarded requests, answers them and
// brings itself to the front; nothing of the refused step runs.
TEST_P(DispatchTest, ModalWindowRefusesTheGuardedCommands) {
    const DispatchCase& c = GetParam();
    server.ModalWindow = 99;
    Block().FParam3.Set("http://gry.pl/");
    if (c.modalGuard) {
        EXPECT_EQ(server.WMFontChange(c.wParam, 77, kRoot), AgentReplyHandled);
        EXPECT_EQ(windows.calls, (std::vector<std::string>{"BringToFront 99"}));
    } else {
        EXPECT_EQ(server.WMFontChange(c.wParam, 77, kRoot), c.reply);
        EXPECT_EQ(windows.calls, c.calls);
    }
}

TEST_F(CommandServerCoreTest, HandshakePublishesTheWindow) {
    Block().FAgentWnd = 0;
    EXPECT_EQ(Send(acHandshake), AgentReplyHandled);
    EXPECT_EQ(Block().FAgentWnd, kAgentWindow);
}

// Who may choose the user: anybody the automatic choice (0, -1), only root
// a named one.
TEST_F(CommandServerCoreTest, SetUserByNameIsRootsOnly) {
    EXPECT_EQ(Send(acSetUser, childId, kChild), 0);
    EXPECT_EQ(Block().FUserId, -1);
    EXPECT_EQ(Send(acSetUser, childId, kRoot), 0);
    EXPECT_EQ(Block().FUserId, childId);
    EXPECT_EQ(Block().FUserName.Get(), "Ania");

    windows.calls.clear();
    EXPECT_EQ(Send(acSetUser, -1, kChild), 0);
    EXPECT_EQ(Block().FUserId, childId) << "no automatic user: the profile stays";
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"BuildUserMenu", "UpdateTrayState"}));
}

// Id 0 follows the filter's reset of the block: logged out unless the
// automatic choice finds a user.
TEST_F(CommandServerCoreTest, SetUserZeroResetsThenTakesTheAutomaticUser) {
    Send(acSetUser, parentId);
    ASSERT_TRUE(Block().FIsParent);
    Send(acSetUser, 0, kChild);
    EXPECT_EQ(Block().FUserId, -1);
    EXPECT_FALSE(Block().FIsParent);
    EXPECT_EQ(Block().FAgentWnd, kAgentWindow);

    windows.autoLoginUser = childId;
    Send(acSetUser, 0, kChild);
    EXPECT_EQ(Block().FUserId, childId);
}

// What another program reads in the block while the agent answers a user
// switch: once it sees the answer, or the new user's id, it sees that
// user's name too.
struct SeenUser {
    bool answered = false;
    std::string nameAtAnswer;
    std::string nameAtId;
};

SeenUser WatchUserSwitch(const SharedBlock& block, std::int32_t newUserId,
                         std::int32_t unanswered) {
    auto& result = const_cast<std::int32_t&>(block.FResult);
    auto& userId = const_cast<std::int32_t&>(block.FUserId);
    SeenUser seen;
    bool idSeen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(seen.answered && idSeen) && std::chrono::steady_clock::now() < deadline) {
        bool answered = std::atomic_ref(result).load(std::memory_order_acquire) != unanswered;
        bool hasId = std::atomic_ref(userId).load(std::memory_order_acquire) == newUserId;
        if (answered && !seen.answered) {
            seen.answered = true;
            seen.nameAtAnswer = block.FUserName.Get();
        }
        if (hasId && !idSeen) {
            idSeen = true;
            seen.nameAtId = block.FUserName.Get();
        }
    }
    return seen;
}

TEST_F(CommandServerCoreTest, ReadersOfTheAnswerOrTheIdSeeTheWholeUser) {
    constexpr std::int32_t kUnanswered = -777;
    for (int round = 0; round < 10; ++round) {
        const bool child = round % 2 == 0;
        Block().FResult = kUnanswered;
        auto seen = std::async(std::launch::async, WatchUserSwitch, std::cref(Block()),
                               child ? childId : parentId, kUnanswered);
        Send(acSetUser, child ? childId : parentId);
        SeenUser user = seen.get();
        const std::string name = child ? "Ania" : "Mama";
        ASSERT_TRUE(user.answered) << "round " << round;
        EXPECT_EQ(user.nameAtAnswer, name) << "round " << round;
        EXPECT_EQ(user.nameAtId, name) << "round " << round;
    }
}

// Releasing the database is root's; the console's window is then the modal
// window until a reopen from root.
TEST_F(CommandServerCoreTest, ReleaseAndReopenAreRootsOnly) {
    EXPECT_EQ(Send(acReleaseDatabase, 55, kChild), AgentReplyHandled);
    EXPECT_EQ(Block(kChild).FResult, 0);
    EXPECT_TRUE(dm.DatabaseOpen);

    EXPECT_EQ(Send(acReleaseDatabase, 55, kRoot), AgentReplyHandled);
    EXPECT_EQ(Block().FResult, 1);
    EXPECT_FALSE(dm.DatabaseOpen);
    EXPECT_EQ(server.ModalWindow, 55u);

    EXPECT_EQ(Send(acReleaseDatabase, 56, kRoot), AgentReplyHandled);
    EXPECT_EQ(Block().FResult, 0) << "released already";
    EXPECT_EQ(server.ModalWindow, 55u);

    EXPECT_EQ(Send(acReopenDatabase, 0, kChild), AgentReplyHandled);
    EXPECT_FALSE(dm.DatabaseOpen);
    EXPECT_EQ(server.ModalWindow, 55u);

    EXPECT_EQ(Send(acReopenDatabase, 0, kRoot), AgentReplyHandled);
    EXPECT_TRUE(dm.DatabaseOpen);
    EXPECT_EQ(server.ModalWindow, 0u);
}

// Mode 1 only records a failed update: a version row, when root asks.
TEST_F(CommandServerCoreTest, InstallingUpdatesIsRootsOnly) {
    std::ofstream(install.UpdatesDir() + "update.log");
    int rows = VersionRows();
    Block(kChild).FParam = 1;
    EXPECT_EQ(Send(acInstallUpdates, 66, kChild), AgentReplyHandled);
    EXPECT_EQ(Block(kChild).FResult, 0);
    EXPECT_EQ(VersionRows(), rows);

    Block().FParam = 1;
    EXPECT_EQ(Send(acInstallUpdates, 66, kRoot), AgentReplyHandled);
    EXPECT_EQ(VersionRows(), rows + 1);
    EXPECT_EQ(server.ModalWindow, 0u) << "the updater's window ends with the installation";
}

// A database command that arrives while the console holds the database
// waits, processing messages; the reopen among them ends the wait.
TEST_F(CommandServerCoreTest, DatabaseCommandWaitsForTheReopen) {
    Send(acSetUser, childId);
    Send(acReleaseDatabase, 55, kRoot);
    int reopened = 0;
    windows.pending.push_back([&] {
        EXPECT_EQ(Send(acReopenDatabase, 0, kRoot), AgentReplyHandled);
        ++reopened;
    });
    windows.calls.clear();
    Block(kChild).FParam1.Set("http://example.pl/");
    EXPECT_EQ(Send(acAddURLToLog, 0, kChild), AgentReplyHandled);
    EXPECT_EQ(reopened, 1);
    EXPECT_GT(Block(kChild).FResult, 0) << "logged after the reopen";
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"ProcessPendingMessages"}));
}

TEST_F(CommandServerCoreTest, EndOfTheSessionAbandonsTheWait) {
    Send(acReleaseDatabase, 55, kRoot);
    server.SessionEnds();
    EXPECT_THROW(Send(acGetDayTime), agent::TSessionEnded);
}

// Only the process that logged a visit may change its category.
TEST_F(CommandServerCoreTest, VisitCategoryIsChangedOnlyByItsLogger) {
    Send(acSetUser, childId);
    Block(kChild).FParam1.Set("http://example.pl/a");
    Block(kChild).FParam2.Set("");
    Send(acAddURLToLog, 0, kChild);
    int recordNumber = Block(kChild).FResult;
    ASSERT_GT(recordNumber, 0);

    Block(kChild).FParam = recordNumber;
    Block(kChild).FParam1.Set("P");
    EXPECT_EQ(Send(acUpdateURLLog, 0, kOtherChild), AgentReplyHandled);
    EXPECT_EQ(VisitCategory(recordNumber), "");
    EXPECT_EQ(Send(acUpdateURLLog, 0, kChild), AgentReplyHandled);
    EXPECT_EQ(VisitCategory(recordNumber), "P");
}

// The visit log as another program reads it: (record number, site) in order.
std::vector<std::pair<int, std::string>> CommittedVisits(AgentInstallation& install) {
    std::vector<std::pair<int, std::string>> visits;
    auto rows = install.OpenDatabase()->Query("SELECT id_sitelog, site FROM sitelog "
                                              "ORDER BY id_sitelog");
    for (const auto& row : rows.rows)
        visits.emplace_back(static_cast<int>(row[0].Integer()), row[1].Text());
    return visits;
}

class VisitGroupTest : public CommandServerCoreTest {
protected:
    void SetUp() override { Send(acSetUser, childId); }
    // Logs sites first, first + 1, ... and returns what the agent answered
    // as the log should read.
    std::vector<std::pair<int, std::string>> LogVisits(int first, int count,
                                                       MessageSender sender = kChild) {
        std::vector<std::pair<int, std::string>> logged;
        for (int n = first; n < first + count; ++n) {
            std::string site = "http://example.pl/" + std::to_string(n);
            Block(sender).FParam1.Set(site);
            Block(sender).FParam2.Set("");
            EXPECT_EQ(Send(acAddURLToLog, 0, sender), AgentReplyHandled);
            logged.emplace_back(Block(sender).FResult, site);
        }
        return logged;
    }
};

// Visits are answered at once, with the numbers their rows keep, and reach
// other programs together when the group's timer commits them.
TEST_F(VisitGroupTest, VisitsAreAnsweredAtOnceAndCommittedByTheTimer) {
    auto logged = LogVisits(1, 3);
    auto more = LogVisits(4, 2, kOtherChild);
    logged.insert(logged.end(), more.begin(), more.end());
    for (std::size_t i = 1; i < logged.size(); ++i)
        EXPECT_EQ(logged[i].first, logged[i - 1].first + 1) << "numbered in the order answered";
    EXPECT_EQ(windows.commitTimers, std::vector{agent::TVisitCommits::kBound})
        << "one timer for the group";
    EXPECT_TRUE(CommittedVisits(install).empty()) << "the group is still open";

    server.CommitVisits();
    EXPECT_EQ(CommittedVisits(install), logged);

    auto next = LogVisits(6, 1);
    EXPECT_EQ(windows.commitTimers.size(), 2u) << "the next visit opens a new group";
    server.CommitVisits();
    logged.insert(logged.end(), next.begin(), next.end());
    EXPECT_EQ(CommittedVisits(install), logged);
    EXPECT_TRUE(install.Boxes().empty());
}

// What happens after the visits, and what its sender reads next, sees them:
// any command but the per-request ones, and every way the database closes,
// commits the group first.
TEST_F(VisitGroupTest, OtherCommandsAndTheCloseCommitTheGroupFirst) {
    struct Case {
        const char* name;
        std::function<void()> after;
    };
    std::vector<Case> cases = {
        {"day time", [&] { Send(acGetDayTime); }},
        {"tick", [&] { Send(acUpdateUserTime); }},
        {"console's release", [&] { Send(acReleaseDatabase, 55, kRoot); }},
        {"reload", [&] { Send(acReloadDatabase, 0, kRoot); }},
    };
    std::vector<std::pair<int, std::string>> logged;
    int site = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto group = LogVisits(site, 2);
        site += 2;
        logged.insert(logged.end(), group.begin(), group.end());
        c.after();
        EXPECT_EQ(CommittedVisits(install), logged);
        if (!dm.DatabaseOpen)
            Send(acReopenDatabase, 0, kRoot);
    }
    Block(kChild).FParam1.Set("http://example.pl/");
    Send(acCanOpenURL, 0, kChild);
    EXPECT_EQ(CommittedVisits(install), logged) << "nothing to commit";
    EXPECT_TRUE(install.Boxes().empty());
}

// An agent that ends in order (its data module goes) loses no visit.
TEST_F(VisitGroupTest, TheEndOfTheAgentCommitsTheGroup) {
    std::vector<std::pair<int, std::string>> logged;
    {
        agent::TdmMain ending{install.InstallDir()};
        RecordingWindows endingWindows{ending};
        agent::TCommandServer endingServer{ending, endingWindows};
        endingServer.WMFontChange(MAKELONG(AgentRequest, acSetUser), childId, kRoot);
        for (int n = 1; n <= 3; ++n) {
            std::string site = "http://koniec.pl/" + std::to_string(n);
            Block(kChild).FParam1.Set(site);
            endingServer.WMFontChange(MAKELONG(AgentRequest, acAddURLToLog), 0, kChild);
            logged.emplace_back(Block(kChild).FResult, site);
        }
        EXPECT_TRUE(CommittedVisits(install).empty());
    }
    EXPECT_EQ(CommittedVisits(install), logged);
}

// A busy agent commits without waiting for its timer: a full group at once,
// and a group older than the bound with the next visit.
TEST_F(VisitGroupTest, FullOrOverdueGroupCommitsWithItsLastVisit) {
    auto full = LogVisits(1, agent::TVisitCommits::kMaxVisits);
    EXPECT_EQ(CommittedVisits(install), full);

    auto overdue = LogVisits(1000, 1);
    std::this_thread::sleep_for(agent::TVisitCommits::kBound); // the group's age is the case
    auto last = LogVisits(1001, 1);
    full.insert(full.end(), overdue.begin(), overdue.end());
    full.insert(full.end(), last.begin(), last.end());
    EXPECT_EQ(CommittedVisits(install), full);
}

// A group looks the day row up once (it holds the write lock, so the row
// stays), and the next group again: a row another program deleted in
// between comes back with the next visit.
TEST_F(VisitGroupTest, EachGroupFindsOrWritesTheDayRow) {
    auto dayRows = [&] {
        return install.OpenDatabase()
            ->Query("SELECT count(*) FROM nettime WHERE user_id = ?", {childId})
            .rows[0][0]
            .Integer();
    };
    LogVisits(1, 2);
    server.CommitVisits();
    EXPECT_EQ(dayRows(), 1);
    install.OpenDatabase()->ExecSQL("DELETE FROM nettime WHERE user_id = ?", {childId});
    LogVisits(3, 2);
    server.CommitVisits();
    EXPECT_EQ(dayRows(), 1);
    EXPECT_TRUE(install.Boxes().empty());
}

// A category found in the page joins the group as the visit did.
TEST_F(VisitGroupTest, CategoryOfAVisitCommitsWithTheGroup) {
    auto logged = LogVisits(1, 1);
    server.CommitVisits();
    Block(kChild).FParam = logged[0].first;
    Block(kChild).FParam1.Set("P");
    Send(acUpdateURLLog, 0, kChild);
    EXPECT_EQ(windows.commitTimers.size(), 2u);
    auto database = install.OpenDatabase();
    EXPECT_EQ(database->Query("SELECT category FROM sitelog").rows[0][0].Text(), "");
    server.CommitVisits();
    EXPECT_EQ(database->Query("SELECT category FROM sitelog").rows[0][0].Text(), "P");
}

TEST_F(CommandServerCoreTest, ParentsVisitsAreNotLogged) {
    Send(acSetUser, parentId);
    Block().FParam1.Set("http://example.pl/a");
    EXPECT_EQ(Send(acAddURLToLog, 0, kRoot), AgentReplyHandled);
    EXPECT_EQ(Block().FResult, 0);
}

// The answer of an address lookup travels in FParam2; the client's texts
// are not the agent's to keep.
TEST_F(CommandServerCoreTest, CanOpenURLAnswersInTheTexts) {
    {
        auto database = install.OpenDatabase();
        platform::db::Table userurl(*database, "userurl", platform::db::Access::ReadWrite);
        userurl.Append();
        userurl.FieldByName("host").SetAsString("gry.pl");
        userurl.FieldByName("path").SetAsString("");
        userurl.FieldByName("document").SetAsString("");
        userurl.FieldByName("category").SetAsString("S");
        userurl.FieldByName("allow").SetAsBoolean(false);
        userurl.Post();
        userurl.FlushBuffers();
    }
    Send(acReloadDatabase);
    Block().FParam1.Set("http://www.gry.pl/");
    Block().FParam2.Set("stale");
    EXPECT_EQ(Send(acCanOpenURL), AgentReplyHandled);
    EXPECT_EQ(Block().FResult, agent::urlBlocked);
    EXPECT_EQ(Block().FParam2.Get(), "S");
}

// A row of an address table: the host listed whole, blocked.
void ListHost(platform::db::Table& table, const std::string& host, const std::string& category) {
    table.Append();
    table.FieldByName("host").SetAsString(host);
    table.FieldByName("path").SetAsString("");
    table.FieldByName("document").SetAsString("");
    table.FieldByName("category").SetAsString(category);
    table.FieldByName("allow").SetAsBoolean(false);
    table.Post();
}

class UrlVerdictTest;

struct ListChangeCase {
    const char* name;
    bool listedBefore; // gry.pl blocked in userurl before the change
    std::function<void(UrlVerdictTest&)> change;
    int answerAfter;
    const char* categoryAfter;
};

void PrintTo(const ListChangeCase& c, std::ostream* os) {
    *os << c.name;
}

// Asks for one address; the address tables as another program changes them.
class AddressLookupTest : public CommandServerCoreTest {
public:
    int Ask(std::string& category) {
        Block().FParam1.Set("http://www.gry.pl/gra.html");
        EXPECT_EQ(Send(acCanOpenURL), AgentReplyHandled);
        category = Block().FParam2.Get();
        return Block().FResult;
    }
    void ChangeByAnotherProgram(const char* table, const std::string& category) {
        auto database = install.OpenDatabase();
        platform::db::Table rows(*database, table, platform::db::Access::ReadWrite);
        ListHost(rows, "gry.pl", category);
    }
    using CommandServerCoreTest::Block;
    using CommandServerCoreTest::childId;
    using CommandServerCoreTest::dm;
    using CommandServerCoreTest::Send;
    using CommandServerCoreTest::server;
    using CommandServerCoreTest::windows;
};

class UrlVerdictTest : public AddressLookupTest,
                       public ::testing::WithParamInterface<ListChangeCase> {};

// An answer kept from an earlier request never outlives a change of the
// address tables, whoever makes it: asked twice before the change (so the
// answer is kept), the request after it sees the change.
TEST_P(UrlVerdictTest, EachChangeOfTheListsDropsTheKeptAnswer) {
    const ListChangeCase& c = GetParam();
    if (c.listedBefore)
        ChangeByAnotherProgram("userurl", "S");
    std::string category;
    for (int asked = 0; asked < 2; ++asked)
        ASSERT_EQ(Ask(category), c.listedBefore ? agent::urlBlocked : agent::urlNotListed);
    c.change(*this);
    EXPECT_EQ(Ask(category), c.answerAfter);
    EXPECT_EQ(category, c.categoryAfter);
}

INSTANTIATE_TEST_SUITE_P(
    AddressTables, UrlVerdictTest,
    ::testing::Values(
        ListChangeCase{"AnotherProgramBlocksInUserUrl", false,
                       [](UrlVerdictTest& t) { t.ChangeByAnotherProgram("userurl", "S"); },
                       agent::urlBlocked, "S"},
        ListChangeCase{"AnotherProgramBlocksInUrl", false,
                       [](UrlVerdictTest& t) { t.ChangeByAnotherProgram("url", "P"); },
                       agent::urlBlocked, "P"},
        ListChangeCase{"TheBlockDialogPostsToUserUrl", false,
                       [](UrlVerdictTest& t) { ListHost(*t.dm.tblUserUrl, "gry.pl", "S"); },
                       agent::urlBlocked, "S"},
        ListChangeCase{"TheUnblockDialogDeletesFromUserUrl", true,
                       [](UrlVerdictTest& t) {
                           platform::db::Table& userurl = *t.dm.tblUserUrl;
                           ASSERT_TRUE(userurl.FindKey({"gry.pl", "", ""}));
                           userurl.Delete();
                       },
                       agent::urlNotListed, ""},
        ListChangeCase{"SqlThroughTheAgentsConnection", false,
                       [](UrlVerdictTest& t) {
                           t.dm.dbVigilor().ExecSQL(
                               "INSERT INTO url (host, path, document, category, allow) "
                               "VALUES ('gry.pl', '', '', 'H', 0)");
                       },
                       agent::urlBlocked, "H"},
        ListChangeCase{"AChangeWhileTheConsoleHeldTheDatabase", false,
                       [](UrlVerdictTest& t) {
                           t.Send(acReleaseDatabase, 0x99, kRoot);
                           t.ChangeByAnotherProgram("userurl", "S");
                           t.Send(acReopenDatabase, 0, kRoot);
                       },
                       agent::urlBlocked, "S"}),
    [](const ::testing::TestParamInfo<ListChangeCase>& info) { return info.param.name; });

// The generation a filter keeps its answers under moves on with each change
// of what an answer depends on, and only then: an unchanged one keeps the
// answers the filters hold.
class VerdictGenerationTest;

struct GenerationCase {
    const char* name;
    std::function<void(VerdictGenerationTest&)> change;
    bool movesOn;
};

void PrintTo(const GenerationCase& c, std::ostream* os) {
    *os << c.name;
}

class VerdictGenerationTest : public AddressLookupTest,
                              public ::testing::WithParamInterface<GenerationCase> {
public:
    // As the children's filters and root's read it; the two agree.
    std::int32_t Published() {
        EXPECT_EQ(VerdictGeneration(Block(kRoot)), VerdictGeneration(Block(kChild)));
        return VerdictGeneration(Block(kRoot));
    }

    std::int32_t before = 0;
};

TEST_P(VerdictGenerationTest, MovesOnWhenAnAnswerMayNoLongerHold) {
    const GenerationCase& c = GetParam();
    std::string category;
    Ask(category);
    before = Published();
    ASSERT_NE(before, kNoVerdictGeneration);
    c.change(*this);
    const std::int32_t after = Published();
    EXPECT_NE(after, kNoVerdictGeneration);
    EXPECT_EQ(after != before, c.movesOn);
    EXPECT_EQ(after, dm.VerdictGeneration.Value());
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, VerdictGenerationTest,
    ::testing::Values(
        GenerationCase{"TheSameAnswerAgain",
                       [](VerdictGenerationTest& t) {
                           std::string category;
                           t.Ask(category);
                       },
                       false},
        GenerationCase{"ACommandThatChangesNothing",
                       [](VerdictGenerationTest& t) { t.Send(acRefreshState); }, false},
        GenerationCase{"TheAgentsOwnVisitLog",
                       [](VerdictGenerationTest& t) {
                           t.Send(acSetUser, t.childId, kRoot);
                           t.before = t.Published();
                           t.Block(kChild).FParam1.Set("http://example.pl/a");
                           t.Send(acAddURLToLog, 0, kChild);
                           EXPECT_GT(t.Block(kChild).FResult, 0) << "a visit was logged";
                           t.server.CommitVisits();
                           t.Send(acRefreshState);
                       },
                       false},
        GenerationCase{"AnotherProgramsCommitSeenByTheWatch",
                       [](VerdictGenerationTest& t) {
                           t.ChangeByAnotherProgram("url", "P");
                           t.dm.DatabaseChanged();
                       },
                       true},
        GenerationCase{"AnotherProgramsCommitSeenAtTheNextAnswer",
                       [](VerdictGenerationTest& t) {
                           t.ChangeByAnotherProgram("userurl", "S");
                           std::string category;
                           t.Ask(category);
                       },
                       true},
        GenerationCase{"TheBlockDialog",
                       [](VerdictGenerationTest& t) {
                           t.windows.blockDialog = [&t] {
                               ListHost(*t.dm.tblUserUrl, "gry.pl", "S");
                           };
                           t.Block().FParam3.Set("http://gry.pl/");
                           t.Send(acBlockURL, 0x77, kRoot);
                       },
                       true},
        GenerationCase{"SqlThroughTheAgentsConnection",
                       [](VerdictGenerationTest& t) {
                           t.dm.dbVigilor().ExecSQL("DELETE FROM userurl");
                           t.dm.NoticeListChanges();
                       },
                       true},
        GenerationCase{"TheConsoleReleasesTheDatabase",
                       [](VerdictGenerationTest& t) { t.Send(acReleaseDatabase, 0x99, kRoot); },
                       true},
        GenerationCase{"TheConsoleReopensTheDatabase",
                       [](VerdictGenerationTest& t) {
                           t.Send(acReleaseDatabase, 0x99, kRoot);
                           t.before = t.Published();
                           t.Send(acReopenDatabase, 0, kRoot);
                       },
                       true},
        GenerationCase{"TheDatabaseReloaded",
                       [](VerdictGenerationTest& t) { t.Send(acReloadDatabase); }, true},
        GenerationCase{"AnotherUserSet",
                       [](VerdictGenerationTest& t) { t.Send(acSetUser, t.childId, kRoot); }, true},
        GenerationCase{"AProfileLoaded",
                       [](VerdictGenerationTest& t) { t.dm.LoadUserProfileByID(t.childId); }, true},
        GenerationCase{"TheUserLoggedOut",
                       [](VerdictGenerationTest& t) { t.server.ResetProfile(); }, true}),
    [](const ::testing::TestParamInfo<GenerationCase>& info) { return info.param.name; });

// A generation a filter may still hold from an agent before is never the
// first of the next one, nor is 0.
TEST(VerdictGenerationStart, IsNeitherZeroNorAPublishedOne) {
    const std::vector<std::uint32_t> draws = {5, 0, 0xFFFFFFF7u, 12};
    std::size_t drawn = 0;
    EXPECT_EQ(agent::FirstVerdictGeneration({5, -9}, [&] { return draws.at(drawn++); }), 12);
    EXPECT_EQ(drawn, draws.size());
}

TEST_F(CommandServerCoreTest, ARestartedAgentStartsAtAnotherGeneration) {
    const std::int32_t published = VerdictGeneration(Block());
    ASSERT_NE(published, kNoVerdictGeneration);
    agent::TVerdictGeneration restarted;
    restarted.Bump();
    EXPECT_NE(restarted.Value(), published);
    EXPECT_NE(restarted.Value(), kNoVerdictGeneration);
    EXPECT_EQ(VerdictGeneration(Block(kRoot)), restarted.Value());
    EXPECT_EQ(VerdictGeneration(Block(kChild)), restarted.Value());
}

// Without a watch on the database another program's commit would go
// unseen: no filter may keep an answer then.
TEST_F(CommandServerCoreTest, NoGenerationWhileTheDatabaseIsNotWatched) {
    dm.VerdictGeneration.SetWatched(false);
    EXPECT_EQ(VerdictGeneration(Block()), kNoVerdictGeneration);
    dm.VerdictGeneration.Bump();
    EXPECT_EQ(VerdictGeneration(Block()), kNoVerdictGeneration);
    dm.VerdictGeneration.SetWatched(true);
    EXPECT_NE(VerdictGeneration(Block()), kNoVerdictGeneration);
}

// The single-thread rule: the database is the window thread's.
TEST_F(CommandServerCoreTest, AnotherThreadCannotTakeTheDatabaseLock) {
    auto fromAnotherThread = std::async(std::launch::async, [this] { return server.GetDayTime(); });
    EXPECT_THROW(fromAnotherThread.get(), std::logic_error);
    EXPECT_NO_THROW(server.GetDayTime());
}

} // namespace
