// The visit log survives a crash of the agent: the filter posts a visit and
// goes on, the agent reads it at most kBatchDelay later (the batched posts
// of a program that keeps fetching), appends it and commits the visits of
// its group at most TVisitCommits::kBound after that, so a SIGKILL that
// long after a filtered fetch loses no row, and an orderly end loses none
// at all.

#include "agent/VisitCommits.h"
#include "platform/ipc/WindowMessages.h"
#include "tests/common/WaitUntil.h"
#include "tests/e2e/PacedServer.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/e2e/WebPages.h"
#include "tests/netlayer/support/LoopbackServer.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::Client;
using e2e::ProtectedInstallation;
using netlayer_test::LoopbackServer;
using namespace std::chrono_literals;

const std::string kHost = "www.ogrod-przyklad.pl";
const std::string kBody = "<html><head><title>Ogrod</title></head>\n"
                          "<body><p>Pomidory sadzimy w maju.</p></body></html>\n";
// What a loaded machine may add to the bound before the agent's timer runs.
constexpr auto kMargin = 400ms;
// The longest a visit waits for its commit after the fetch.
constexpr auto kLogged = agent::TVisitCommits::kBound + platform::ipc::kBatchDelay;

std::string Response() {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(kBody.size()) + "\r\nConnection: close\r\n\r\n" + kBody;
}

// The log's sites, in order, as another program reads it: no command to the
// agent first (ProtectedInstallation::Query sends one while it runs).
std::vector<std::string> CommittedSites(const ProtectedInstallation& installation) {
    std::vector<std::string> sites;
    for (const auto& row :
         installation.OpenDatabase()->Query("SELECT site FROM sitelog ORDER BY id_sitelog").rows)
        sites.push_back(row[0].Text());
    return sites;
}

class VisitLogDurability : public ::testing::Test {
protected:
    void FetchThePage() {
        auto fetched = installation.Fetch(Client::Curl, {url}, kHost);
        ASSERT_EQ(fetched.exitCode, 0) << fetched.errors;
        ASSERT_EQ(fetched.body, kBody);
    }
    void ExpectTheVisitLogged() {
        auto log = installation.Query("SELECT user_id, site, category FROM sitelog");
        ASSERT_EQ(log.rows.size(), 1u);
        EXPECT_EQ(log.rows[0][0].Integer(), installation.ChildId());
        EXPECT_EQ(log.rows[0][1].Text(), "http://" + kHost + "/pomidory.html");
        EXPECT_EQ(log.rows[0][2].Text(), "");
    }

    ProtectedInstallation installation;
    LoopbackServer server{{{"/pomidory.html", Response()}}};
    std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/pomidory.html";
};

class KilledAgent : public VisitLogDurability,
                    public ::testing::WithParamInterface<std::chrono::milliseconds> {};

TEST_P(KilledAgent, KeepsTheVisitOfTheLastFetch) {
    FetchThePage();
    std::this_thread::sleep_for(GetParam()); // the crash comes this long after the fetch
    ASSERT_NE(installation.AgentPid(), 0);
    installation.KillAgent();
    ASSERT_EQ(installation.AgentPid(), 0) << "the agent is gone";
    ExpectTheVisitLogged();
}

// A program fetching a page again and again and still running: after the
// first fetch the address is judged, no request of the program wakes the
// agent, and the visits of the last fetches wait in the agent's socket for
// the next batch when the agent is killed. The last answer is held back, so
// the program's exit cannot wake the agent first.
TEST_P(KilledAgent, KeepsEveryVisitOfARunningProgram) {
    constexpr std::size_t kFetches = 40;
    const std::string path = "/pomidory.html";
    e2e::PacedServer pages{{{path, {e2e::pages::WithLength(kBody)}}}};
    pages.Hold(kFetches);
    struct Release {
        e2e::PacedServer& server;
        ~Release() { server.Release(); }
    } release{pages};
    auto fetched = std::async(std::launch::async, [&] {
        std::vector<std::string> urls(kFetches, pages.Url(path));
        return installation.Fetch(Client::Curl, urls, kHost);
    });
    ASSERT_TRUE(testing_support::WaitUntil([&] { return pages.RequestsFor(path) == kFetches; },
                                           std::chrono::seconds(60)))
        << "the last request came";
    std::this_thread::sleep_for(GetParam());
    installation.KillAgent();
    ASSERT_EQ(installation.AgentPid(), 0) << "the agent is gone";
    EXPECT_EQ(CommittedSites(installation),
              std::vector<std::string>(kFetches, "http://" + kHost + path));
    pages.Release();
    fetched.wait();
}

INSTANTIATE_TEST_SUITE_P(AfterTheFetch, KilledAgent,
                         ::testing::Values(kLogged + kMargin, std::chrono::milliseconds(1000)),
                         [](const auto& info) {
                             return info.param.count() == 1000 ? std::string("OneSecondLater")
                                                               : std::string("AfterTheBound");
                         });

// Nothing but the agent's timer commits the visit, and once another program
// sees it a crash cannot take it back. How soon is the benchmark's business;
// the deadline only ends a wait for a commit that never comes.
TEST_F(VisitLogDurability, AnotherReaderSeesTheVisitTheTimerCommits) {
    FetchThePage();
    auto fetched = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        testing_support::WaitUntil([&] { return !CommittedSites(installation).empty(); }, 10s))
        << "the timer never committed the visit";
    auto seenAfter = std::chrono::steady_clock::now() - fetched;
    installation.KillAgent();
    ExpectTheVisitLogged();
    RecordProperty("seen_after_ms", static_cast<int>(seenAfter / 1ms));
}

// An orderly end (the session's SIGTERM) commits the group at once.
TEST_F(VisitLogDurability, AnEndingAgentCommitsItsVisits) {
    FetchThePage();
    installation.StopAgent();
    ASSERT_EQ(installation.AgentPid(), 0);
    ExpectTheVisitLogged();
}

// Programs fetching at the same time: every visit of each is logged, in
// the order that program fetched.
TEST_F(VisitLogDurability, VisitsOfSeveralProgramsAreAllLoggedInOrder) {
    constexpr int kPrograms = 4;
    constexpr int kFetches = 6;
    LoopbackServer::Routes routes;
    std::vector<std::vector<std::string>> urls(kPrograms);
    for (int p = 0; p < kPrograms; ++p) {
        for (int f = 0; f < kFetches; ++f) {
            std::string path = "/p" + std::to_string(p) + "-" + std::to_string(f) + ".html";
            routes[path] = Response();
            urls[p].push_back(path);
        }
    }
    LoopbackServer many{routes};
    std::vector<std::future<e2e::Fetched>> runs;
    for (int p = 0; p < kPrograms; ++p) {
        std::vector<std::string> full;
        for (const std::string& path : urls[p])
            full.push_back("http://127.0.0.1:" + std::to_string(many.Port()) + path);
        runs.push_back(std::async(std::launch::async, [this, full] {
            return installation.Fetch(Client::Curl, full, kHost);
        }));
    }
    for (auto& run : runs)
        ASSERT_EQ(run.get().exitCode, 0);

    std::vector<std::string> sites;
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] {
            sites = CommittedSites(installation);
            return sites.size() >= kPrograms * kFetches;
        },
        kLogged + kMargin))
        << sites.size() << " rows";
    EXPECT_EQ(sites.size(), static_cast<std::size_t>(kPrograms * kFetches));
    for (int p = 0; p < kPrograms; ++p) {
        std::vector<std::string> own;
        for (const std::string& site : sites)
            if (site.find("/p" + std::to_string(p) + "-") != std::string::npos)
                own.push_back(site.substr(site.find("/p")));
        EXPECT_EQ(own, urls[p]) << "program " << p;
    }
}

// The page's scan finds a listed word after the visit was posted: its
// category reaches the posted visit's row.
TEST_F(VisitLogDurability, AHitInThePageSetsTheCategoryOfItsPostedVisit) {
    LoopbackServer site{
        {{"/artykul.html", e2e::pages::ClosedAnswer("text/html", e2e::pages::kArticle)}}};
    std::string article = "http://127.0.0.1:" + std::to_string(site.Port()) + "/artykul.html";
    auto fetched = installation.Fetch(Client::Curl, {url, article, url}, kHost);
    ASSERT_EQ(fetched.exitCode, 0) << fetched.errors;
    const std::string page = "http://" + kHost + "/pomidory.html|";
    EXPECT_EQ(installation.VisitLog(),
              (std::vector<std::string>{page + "|0", "http://" + kHost + "/artykul.html|P|1",
                                        page + "|0"}));
}

// Fetches a page, ends the agent as the session's end does (its window is
// gone, nothing restarts it yet), then asks for an address whose query
// holds a listed word, which is logged without asking the agent first.
constexpr const char* kFetchKillFetch = R"(import os, select, sys, urllib.request
host, agent, first, second = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
def fetch(url):
    request = urllib.request.Request(url, headers={"Host": host})
    with urllib.request.urlopen(request, timeout=600) as answer:
        sys.stdout.buffer.write(answer.read())
fetch(first)
ended = os.pidfd_open(agent)
os.kill(agent, 15)
select.select([ended], [], [])
fetch(second)
)";

// A filter whose post finds no agent window sends the visit as before, which
// starts the agent anew: the visit is logged after the one before it.
TEST_F(VisitLogDurability, AVisitWithNoAgentWindowIsSentAndLogged) {
    std::string search = "http://127.0.0.1:" + std::to_string(server.Port()) +
                         "/szukaj?q=" + e2e::pages::kListedWord;
    auto run = installation.RunFiltered(
        "/usr/bin/python3",
        {"-c", kFetchKillFetch, kHost, std::to_string(installation.AgentPid()), url, search});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_NE(installation.AgentPid(), 0) << "the filter started the agent again";
    EXPECT_EQ(installation.VisitLog(),
              (std::vector<std::string>{"http://" + kHost + "/pomidory.html||0",
                                        "http://" + kHost + "/szukaj?q=" + e2e::pages::kListedWord +
                                            "|P|1"}));
}

} // namespace
