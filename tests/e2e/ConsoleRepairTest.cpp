// The console repairs the database under a protected child: it takes the
// database from the real agent (command 3), repairs it, gives it back
// (command 4). A filtered curl of a blocked page started during the repair
// waits for the agent and then gets its block page, and the visit log keeps
// every row it had plus that visit.
#include "console/core/ConsoleDatabase.h"
#include "console/core/DatabasePassword.h"
#include "console/core/RepairDatabase.h"
#include "foundation/core/AgentMutexName.h"
#include "foundation/core/SharedBlock.h"
#include "platform/db/Table.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/ipc/WindowMessages.h"
#include "tests/console/ScriptedPrompts.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/netlayer/support/LoopbackServer.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using e2e::Client;
using e2e::ProtectedInstallation;
using netlayer_test::LoopbackServer;
using platform::db::Access;

// A blocked address of the shipped database.
const std::string kBlockedHost = "rozbierane-czaty.net";
constexpr int kVisits = 2000;

std::vector<std::string> Visits(const ProtectedInstallation& installation) {
    std::vector<std::string> visits;
    for (const auto& row : installation
                               .Query("SELECT id_sitelog, user_id, site, category FROM sitelog "
                                      "ORDER BY id_sitelog")
                               .rows)
        visits.push_back(std::to_string(row[0].Integer()) + " " + std::to_string(row[1].Integer()) +
                         " " + row[2].Text() + " " + row[3].Text());
    return visits;
}

// True once a program of the session holds the channel's mutex: the
// filter holds it while the agent has its request. curl runs with this
// process's uid, so its filter takes the mutex of this process's scope.
bool WaitForFilterRequest() {
    platform::ipc::NamedMutex mutex(foundation::kAgentMutexName, platform::OwnNameScope());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!mutex.TryLock())
            return true;
        mutex.Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(ConsoleRepair, BlockedPageDuringTheRepairArrivesAfterItAndNoVisitIsLost) {
    ProtectedInstallation installation;
    LoopbackServer server{{{"/", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                 "Content-Length: 30\r\nConnection: close\r\n\r\n"
                                 "<html><body>czat</body></html>"}}};
    {
        auto database = installation.OpenDatabase();
        platform::db::Table sitelog(*database, "sitelog", Access::ReadWrite);
        database->StartTransaction();
        for (int i = 0; i < kVisits; ++i) {
            sitelog.Append();
            sitelog.FieldByName("user_id").SetAsInteger(installation.ChildId());
            sitelog.FieldByName("date").SetAsInteger(46000 + i / 100);
            sitelog.FieldByName("site").SetAsString("http://strona" + std::to_string(i) + ".pl/");
            sitelog.Post();
        }
        database->Commit();
    }
    const auto before = Visits(installation);
    foundation::OpenSharedBlock();
    platform::ipc::HWND consoleWindow = platform::ipc::CreateWindow(
        "TApplication", "Vigilor", 0, [](auto, auto, auto, auto) { return 0; });
    console::ConsoleDatabase database(installation.InstallDir() + "DB",
                                      console::DatabasePassword());
    console_test::ScriptedPrompts prompts({console::mrYes});
    console_test::RecordingProgress progress;
    std::future<e2e::Fetched> fetch;
    bool askedDuringRepair = false;
    bool waitingAtTheEnd = false;
    progress.onBar = [&](double) {
        if (fetch.valid()) {
            waitingAtTheEnd =
                fetch.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
            return;
        }
        fetch = std::async(std::launch::async, [&] {
            return installation.Fetch(Client::Curl,
                                      {"http://127.0.0.1:" + std::to_string(server.Port()) + "/"},
                                      kBlockedHost);
        });
        askedDuringRepair = WaitForFilterRequest();
    };

    console::RepairDatabase(database, prompts, progress, consoleWindow);

    ASSERT_TRUE(fetch.valid());
    EXPECT_TRUE(askedDuringRepair) << "the filter asked the agent while it was released";
    EXPECT_TRUE(waitingAtTheEnd) << "curl waited for the agent's database";
    auto fetched = fetch.get();
    EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.body, installation.ExpectedPage("block.html", false));
    EXPECT_EQ(prompts.Texts().back(), console::kRepairDoneText);

    auto after = Visits(installation);
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "no row lost";
    EXPECT_NE(after.back().find(kBlockedHost), std::string::npos) << after.back();
    platform::ipc::DestroyWindow(consoleWindow);
}

} // namespace
