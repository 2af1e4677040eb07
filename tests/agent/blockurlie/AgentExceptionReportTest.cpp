// The agent's unhandled failures end in its exception report: an exception
// that escapes a command, and a fatal signal reported at the next start.
#include "foundation/core/AgentChannel.h"
#include "foundation/ui/FatalSignalReport.h"
#include "tests/agent/AgentInstallation.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

using enum foundation::TAgentCommand;
using agent_testing::AgentInstallation;
using foundation::AgentReplyHandled;

// Boxes are collected in the tests: the report's message arrives as a box of
// the program.
std::vector<std::string> WaitForBoxes(const AgentInstallation& install, std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (install.Boxes().size() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return install.Boxes();
}

TEST(AgentExceptionReportTest, ExceptionEscapingACommandReachesTheReportAndTheAgentGoesOn) {
    AgentInstallation install;
    std::filesystem::create_directory(install.DataDir() + "words.tmp"); // cannot be written
    install.StartAgent();
    EXPECT_EQ(install.Send(acExportWordList), 0) << "the request stays unanswered";
    std::vector<std::string> boxes = WaitForBoxes(install, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("VigilorTray: ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("words.tmp"), std::string::npos) << boxes[0];

    install.Block().FParam1.Set("http://example.pl/");
    EXPECT_EQ(install.Send(acCanOpenURL), AgentReplyHandled);
}

TEST(AgentExceptionReportTest, FatalSignalIsReportedOnceAtTheNextStart) {
    AgentInstallation install;
    install.StartAgent();
    ASSERT_EQ(::kill(install.AgentPid(), SIGSEGV), 0);
    install.StopAgent();
    const std::string crashFile = foundation::ui::FatalSignalFile("vigilortray");
    ASSERT_TRUE(std::filesystem::exists(crashFile));

    install.StartAgent();
    std::vector<std::string> boxes = WaitForBoxes(install, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "VigilorTray: SIGSEGV (Segmentation fault)");
    EXPECT_FALSE(std::filesystem::exists(crashFile));
    install.StopAgent();

    install.StartAgent();
    EXPECT_EQ(install.Send(acGetDayTime), AgentReplyHandled);
    EXPECT_EQ(install.Boxes().size(), 1u) << "reported once";
}

} // namespace
