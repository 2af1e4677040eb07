/*
 * Checks that a live platform::qt::ProgramReaper collects a finished child started with
 * platform::StartProgram when nobody waits for it, yet leaves it for platform::WaitForProgram,
 * which then still gets the exit code. Process state is read from /proc/<pid>/stat.
 */
#include "platform/qt/ProgramReaper.h"

#include "platform/process/Process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

// The state letter of /proc/<pid>/stat ('Z' for a zombie); '\0' once gone.
char ProcessState(pid_t pid) {
    // The state letter follows the last ')' and one space; rfind is used because the command name
    // in parentheses may itself contain ')'. A missing file or line means the process is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return '\0';
    return line[line.rfind(')') + 2];
}

TEST(ProgramReaper, ProgramThatNobodyWaitsForIsReapedWhenItEnds) {
    platform::qt::ProgramReaper reaper;
    auto pid = platform::StartProgram("/bin/true", {});
    ASSERT_TRUE(pid);
    QDeadlineTimer deadline(10000);
    // Pumps Qt events for up to ten seconds, 50 ms at a time, so the reaper can run; the loop
    // stops once the /proc entry has vanished.
    while (ProcessState(*pid) != '\0' && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(ProcessState(*pid), '\0') << "still there, state " << ProcessState(*pid);
}

TEST(ProgramReaper, ProgramThatIsWaitedForKeepsItsExitCode) {
    platform::qt::ProgramReaper reaper;
    auto pid = platform::StartProgram("/bin/sh", {"-c", "exit 7"});
    ASSERT_TRUE(pid);
    EXPECT_EQ(platform::WaitForProgram(*pid, 10000), 7);
    QCoreApplication::processEvents(); // the reaper's late look does no harm
}

} // namespace
