// The agent's answers kept in the filter's process: used only under what the
// block showed when they were asked, never from a failed request, bounded,
// and safe across threads and forks.
#include "netfilter/entry/KeptVerdicts.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using netfilter::KeptVerdicts;
using Judged = KeptVerdicts::Judged;

const std::string kAddress = "http://www.gry.pl/gra.html";
constexpr Judged kAsked{41, 7, 3};

struct KeepCase {
    const char* name;
    Judged asked;
    std::int32_t answer;
    Judged now;
    bool kept;
};

void PrintTo(const KeepCase& c, std::ostream* os) {
    *os << c.name;
}

class KeptVerdictsTest : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeptVerdictsTest, AnAnswerHoldsOnlyUnderWhatItWasAskedUnder) {
    const KeepCase& c = GetParam();
    KeptVerdicts verdicts;
    verdicts.Keep(kAddress, {c.answer, "S"}, c.asked);

    auto found = verdicts.Find(kAddress, c.now);

    ASSERT_EQ(found.has_value(), c.kept);
    if (c.kept) {
        EXPECT_EQ(found->answer, c.answer);
        EXPECT_EQ(found->category, "S");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptVerdictsTest,
    ::testing::Values(KeepCase{"SameGenerationAndUser", kAsked, 1, kAsked, true},
                      KeepCase{"GenerationMovedOn", kAsked, 1, {42, 7, 3}, false},
                      KeepCase{"AnotherUser", kAsked, 1, {41, 8, 3}, false},
                      KeepCase{"NobodyLoggedIn", kAsked, 1, {41, -1, 3}, false},
                      KeepCase{"SettingsStamped", kAsked, 1, {41, 7, 4}, false},
                      KeepCase{"GenerationWithdrawn", kAsked, 1, {0, 7, 3}, false},
                      KeepCase{"AskedWithoutGeneration", {0, 7, 3}, 1, {0, 7, 3}, false},
                      KeepCase{"AFailedRequest", kAsked, -1, kAsked, false},
                      KeepCase{"NotListed", kAsked, 0, kAsked, true}),
    [](const ::testing::TestParamInfo<KeepCase>& info) { return info.param.name; });

TEST(KeptVerdicts, AnotherAddressIsAsked) {
    KeptVerdicts verdicts;
    verdicts.Keep(kAddress, {1, "S"}, kAsked);
    EXPECT_FALSE(verdicts.Find(kAddress + "?a=1", kAsked));
    EXPECT_FALSE(verdicts.Find("http://gry.pl/gra.html", kAsked));
}

// Once the block showed something else, the answers are gone, also when it
// shows the old generation again.
TEST(KeptVerdicts, DroppedAnswersDoNotComeBack) {
    KeptVerdicts verdicts;
    verdicts.Keep(kAddress, {1, "S"}, kAsked);
    EXPECT_FALSE(verdicts.Find(kAddress, {42, 7, 3}));
    EXPECT_FALSE(verdicts.Find(kAddress, kAsked));
}

// An answer asked before the generation moved on, kept after another was
// kept under the new one, drops that one and holds under its own only.
TEST(KeptVerdicts, ALateAnswerHoldsUnderItsOwnGenerationOnly) {
    KeptVerdicts verdicts;
    const Judged newer{42, 7, 3};
    verdicts.Keep("http://a.pl/", {2, ""}, newer);
    verdicts.Keep(kAddress, {1, "S"}, kAsked);
    EXPECT_FALSE(verdicts.Find(kAddress, newer));
    EXPECT_FALSE(verdicts.Find("http://a.pl/", newer));
}

TEST(KeptVerdicts, PastTheBoundTheAnswersStartAnew) {
    KeptVerdicts verdicts;
    for (std::size_t i = 0; i < KeptVerdicts::kMaxVerdicts; ++i)
        verdicts.Keep("http://a.pl/" + std::to_string(i), {0, ""}, kAsked);
    EXPECT_TRUE(verdicts.Find("http://a.pl/0", kAsked));
    verdicts.Keep(kAddress, {1, "S"}, kAsked);
    EXPECT_FALSE(verdicts.Find("http://a.pl/0", kAsked));
    EXPECT_TRUE(verdicts.Find(kAddress, kAsked));
}

// A browser's threads ask at once while the program forks: every child can
// use the answers (none inherits them locked) and sees what was kept.
TEST(KeptVerdicts, ChildrenOfAForkWhileThreadsAskCanUseThem) {
    KeptVerdicts& verdicts = KeptVerdicts::OfProcess();
    verdicts.Keep(kAddress, {1, "S"}, kAsked);
    std::atomic<bool> stop{false};
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; ++t)
        askers.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                verdicts.Keep("http://a.pl/" + std::to_string(t * 1000 + i % 1000), {0, ""},
                              kAsked);
                verdicts.Find(kAddress, kAsked);
            }
        });
    bool usable = true;
    for (int fork = 0; usable && fork < 100; ++fork) {
        pid_t child = ::fork();
        if (child == 0) {
            ::alarm(5); // a child that cannot take the lock ends by the alarm
            auto found = verdicts.Find(kAddress, kAsked);
            ::_exit(found && found->answer == 1 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        usable = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    stop = true;
    for (auto& asker : askers)
        asker.join();
    EXPECT_TRUE(usable);
}

} // namespace
