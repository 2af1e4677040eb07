// Visits posted to the agent program (command 21) and the category of a
// posted visit (command 22), over the real channel and the real database.
#include "foundation/core/PostedVisit.h"

#include "agent/VisitOwnership.h"
#include "foundation/core/AgentChannel.h"
#include "platform/ipc/WindowMessages.h"
#include "tests/agent/AgentInstallation.h"
#include "tests/common/AsNobody.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using enum foundation::TAgentCommand;
using agent_testing::AgentInstallation;
using foundation::AgentReplyHandled;
using foundation::AgentRequest;
using foundation::EncodePostedVisit;
using foundation::MAKELONG;
using foundation::SharedBlock;
using foundation::WM_FONTCHANGE;
using testing_support::RunAsNobody;
using testing_support::WaitUntil;

struct Row {
    std::string site;
    std::string category;
    bool forbiden;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.site << "|" << row.category << "|" << row.forbiden;
}

// As a filter posts it, from this process.
bool PostVisit(platform::ipc::HWND agent, std::int32_t number, const std::string& site,
               const std::string& category) {
    return platform::ipc::PostMessage(agent, WM_FONTCHANGE, MAKELONG(AgentRequest, acPostURLToLog),
                                      number, EncodePostedVisit(category, site));
}

// Command 22 through a block mapped before the fork: the same bytes in a
// child, whatever its uid.
std::int32_t SetCategory(platform::ipc::HWND agent, SharedBlock& block, std::int32_t number,
                         const std::string& category) {
    block.FParam = number;
    block.FParam1.Set(category);
    return platform::ipc::SendMessage(agent, WM_FONTCHANGE,
                                      MAKELONG(AgentRequest, acUpdatePostedURLLog), 0);
}

// Runs body in a forked child of root's (another pid, the same uid).
template <typename Body> int InOtherProcess(Body body) {
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

class PostedVisitTest : public ::testing::Test {
protected:
    void SetUp() override {
        childId = install.AddUser({.name = "Ania", .password = "kot"});
        install.StartAgent();
        install.Send(acSetUser, childId);
        ASSERT_EQ(install.Block().FUserId, childId);
        agent = install.AgentWindow();
    }
    std::vector<Row> Rows() const {
        std::vector<Row> rows;
        auto result = install.OpenDatabase()->Query(
            "SELECT site, category, forbiden FROM sitelog ORDER BY id_sitelog");
        for (const auto& row : result.rows)
            rows.push_back({row[0].Text(), row[1].Text(), row[2].Integer() != 0});
        return rows;
    }
    // The rows once there are `count` of them.
    std::vector<Row> RowsWhenThereAre(std::size_t count) const {
        std::vector<Row> rows;
        EXPECT_TRUE(WaitUntil([&] {
            rows = Rows();
            return rows.size() >= count;
        })) << rows.size()
            << " rows";
        return rows;
    }
    int Post(std::int32_t number, const std::string& site, const std::string& category = {}) {
        EXPECT_TRUE(PostVisit(agent, number, site, category));
        return number;
    }

    AgentInstallation install;
    platform::ipc::HWND agent = 0;
    int childId = 0;
};

TEST_F(PostedVisitTest, VisitsAreLoggedInTheOrderPostedWithTheirCategory) {
    for (int n = 1; n <= 20; ++n)
        Post(n, "http://example.pl/" + std::to_string(n), n == 7 ? "P" : "");
    std::vector<Row> rows = RowsWhenThereAre(20);
    ASSERT_EQ(rows.size(), 20u);
    for (int n = 1; n <= 20; ++n)
        EXPECT_EQ(rows[n - 1],
                  (Row{"http://example.pl/" + std::to_string(n), n == 7 ? "P" : "", n == 7}));
    auto users = install.OpenDatabase()->Query("SELECT DISTINCT user_id FROM sitelog");
    ASSERT_EQ(users.rows.size(), 1u);
    EXPECT_EQ(users.rows[0][0].Integer(), childId);
}

TEST_F(PostedVisitTest, TheCategoryIsSetBeforeAndAfterTheVisitArrives) {
    EXPECT_EQ(SetCategory(agent, install.Block(), 1, "S"), AgentReplyHandled) << "before";
    Post(1, "http://a.pl/");
    Post(2, "http://b.pl/");
    ASSERT_EQ(RowsWhenThereAre(2).size(), 2u);
    EXPECT_EQ(SetCategory(agent, install.Block(), 2, "V"), AgentReplyHandled) << "after";
    EXPECT_EQ(Rows(), (std::vector<Row>{{"http://a.pl/", "S", true}, {"http://b.pl/", "V", true}}));
}

// A category names the sender's own visits only: another process of the
// same user or of another one, before the visit arrives or after, changes
// nothing.
TEST_F(PostedVisitTest, AnotherProcessCannotSetTheCategory) {
    SharedBlock& rootsBlock = install.Block();
    SharedBlock& sessionBlock = install.SessionBlock();
    platform::ipc::HWND window = agent;
    auto others = [&](std::int32_t number) {
        EXPECT_EQ(InOtherProcess([&] {
                      return SetCategory(window, rootsBlock, number, "P") == AgentReplyHandled ? 0
                                                                                               : 1;
                  }),
                  0);
        EXPECT_EQ(RunAsNobody([&] {
                      return SetCategory(window, sessionBlock, number, "D") == AgentReplyHandled
                                 ? 0
                                 : 1;
                  }),
                  0);
    };
    others(1);
    Post(1, "http://a.pl/");
    ASSERT_EQ(RowsWhenThereAre(1).size(), 1u);
    others(1);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"http://a.pl/", "", false}}));
}

// What any process of the session may post: only a positive visit number
// with exactly two texts of at most 255 bytes is logged.
TEST_F(PostedVisitTest, MalformedVisitsAreRefused) {
    using platform::ipc::PostMessage;
    const std::uint32_t command = MAKELONG(AgentRequest, acPostURLToLog);
    std::string tooLong = std::string(1, '\x01') + "P" + std::string(1, '\xff') + "http://x.pl/";
    EXPECT_TRUE(PostMessage(agent, WM_FONTCHANGE, command, 0, EncodePostedVisit("", "http://0/")));
    EXPECT_TRUE(
        PostMessage(agent, WM_FONTCHANGE, command, -5, EncodePostedVisit("", "http://minus/")));
    EXPECT_TRUE(PostMessage(agent, WM_FONTCHANGE, command, 3, tooLong));
    EXPECT_TRUE(PostMessage(agent, WM_FONTCHANGE, command, 4, EncodePostedVisit("", "x") + "!"));
    EXPECT_TRUE(PostMessage(agent, WM_FONTCHANGE, command, 5));
    EXPECT_EQ(install.Send(acPostURLToLog, 6), 0) << "sent, it has no payload";
    Post(7, "http://dobry.pl/");
    EXPECT_EQ(RowsWhenThereAre(1), (std::vector<Row>{{"http://dobry.pl/", "", false}}));
}

// Categories that wait for their visits are few per sender: the oldest goes.
TEST_F(PostedVisitTest, WaitingCategoriesAreBounded) {
    const auto waiting = static_cast<std::int32_t>(agent::TVisitOwnership::kWaitingPerSender);
    for (std::int32_t n = 1; n <= waiting + 1; ++n)
        ASSERT_EQ(SetCategory(agent, install.Block(), n, "S"), AgentReplyHandled);
    Post(1, "http://pierwszy.pl/");
    Post(waiting + 1, "http://ostatni.pl/");
    EXPECT_EQ(RowsWhenThereAre(2), (std::vector<Row>{{"http://pierwszy.pl/", "", false},
                                                     {"http://ostatni.pl/", "S", true}}));
}

} // namespace
