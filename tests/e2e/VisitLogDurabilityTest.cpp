// The visit log survives a crash of the agent: each visit is committed
// before the filter's request is answered, so a SIGKILL soon after a
// filtered fetch loses no row.

#include "tests/e2e/ProtectedInstallation.h"
#include "tests/netlayer/support/LoopbackServer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using e2e::Client;
using e2e::ProtectedInstallation;
using netlayer_test::LoopbackServer;

const std::string kHost = "www.ogrod-przyklad.pl";
const std::string kBody = "<html><head><title>Ogrod</title></head>\n"
                          "<body><p>Pomidory sadzimy w maju.</p></body></html>\n";

class KilledAgent : public ::testing::TestWithParam<std::chrono::milliseconds> {};

// At once is the harder case: no later flush can have helped.
TEST_P(KilledAgent, KeepsTheVisitOfTheLastFetch) {
    ProtectedInstallation installation;
    LoopbackServer server{{{"/pomidory.html", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                              "Content-Length: " +
                                                  std::to_string(kBody.size()) +
                                                  "\r\nConnection: close\r\n\r\n" + kBody}}};
    auto fetched = installation.Fetch(
        Client::Curl, {"http://127.0.0.1:" + std::to_string(server.Port()) + "/pomidory.html"},
        kHost);
    ASSERT_EQ(fetched.exitCode, 0) << fetched.errors;
    ASSERT_EQ(fetched.body, kBody);

    std::this_thread::sleep_for(GetParam()); // the crash comes this long after the fetch
    ASSERT_NE(installation.AgentPid(), 0);
    installation.KillAgent();
    ASSERT_EQ(installation.AgentPid(), 0) << "the agent is gone";

    auto log = installation.Query("SELECT user_id, site, category FROM sitelog");
    ASSERT_EQ(log.rows.size(), 1u);
    EXPECT_EQ(log.rows[0][0].Integer(), installation.ChildId());
    EXPECT_EQ(log.rows[0][1].Text(), "http://" + kHost + "/pomidory.html");
    EXPECT_EQ(log.rows[0][2].Text(), "");
}

INSTANTIATE_TEST_SUITE_P(AfterTheFetch, KilledAgent,
                         ::testing::Values(std::chrono::milliseconds(0),
                                           std::chrono::milliseconds(1000)),
                         [](const auto& info) {
                             return info.param.count() == 0 ? std::string("AtOnce")
                                                            : std::string("OneSecondLater");
                         });

} // namespace
