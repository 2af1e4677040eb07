/*
 * Builds and tears down the sandboxed agent installation used by the agent tests. The constructor
 * records the install folder in the registry and copies the test agent there. It also creates the
 * shared log files and exports their paths in environment variables, so every agent started later
 * inherits them. The destructor closes the shared block, ends each agent named in the log, and
 * clears the variables. The query methods read back what agents wrote to their log.
 */
#include "tests/foundation/AgentInstallation.h"

#include "foundation/core/InstallPath.h"
#include "foundation/core/SharedBlock.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/notify/MessageBox.h"
#include "platform/process/Process.h"
#include "platform/registry/RegistryKey.h"
#include "tests/common/FileText.h"
#include "tests/foundation/ChildProcess.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>

namespace foundation_test {
namespace {

// Returns the first capture group of every match, in file order; a log without matches gives an
// empty list.
std::vector<std::string> LogMatches(const std::string& log, const std::regex& pattern) {
    std::string text = testing_support::ReadFile(log);
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        found.push_back((*it)[1]);
    return found;
}

} // namespace

// The initializers use sandbox_, which the header declares before both log members, so it is
// already built.
AgentInstallation::AgentInstallation()
    : agentLog_(sandbox_.Root() + "/agent.log"), boxLog_(sandbox_.Root() + "/boxes.log") {
    auto key = platform::RegistryKey::Open(platform::Hive::LocalMachine, foundation::kVigilorKey,
                                           platform::Access::ReadWrite, true);
    key.WriteString(foundation::kInstallPathValue, InstallDir());
    std::filesystem::copy_file(testing_support::BuiltBinary("foundation_test_agent"), AgentPath());
    std::filesystem::permissions(AgentPath(), std::filesystem::perms(0755));
    CreateSharedFile(agentLog_);
    CreateSharedFile(boxLog_);
    ::setenv("VIGILOR_TEST_AGENT_LOG", agentLog_.c_str(), 1);
    ::setenv(platform::kMessageBoxLogVariable, boxLog_.c_str(), 1);
    ::unsetenv("VIGILOR_TEST_AGENT_MODE");
}

AgentInstallation::~AgentInstallation() {
    foundation::CloseSharedBlock();
    // Each logged start gets SIGTERM and is waited on for up to 5 seconds.
    for (pid_t pid : AgentPids()) {
        ::kill(pid, SIGTERM);
        platform::WaitForProgram(pid, 5000);
    }
    ::unsetenv("VIGILOR_TEST_AGENT_LOG");
    ::unsetenv("VIGILOR_TEST_AGENT_MODE");
    ::unsetenv(platform::kMessageBoxLogVariable);
}

void AgentInstallation::SetAgentMode(const std::string& mode) {
    ::setenv("VIGILOR_TEST_AGENT_MODE", mode.c_str(), 1);
}

void AgentInstallation::StartAgent() {
    platform::ipc::InstallInputIdleProbe();
    if (!platform::StartProgram(AgentPath(), {}, {}, true))
        throw std::runtime_error("cannot start the test agent");
    // If the agent logs no window line within WaitForText's default time-out, StartAgent throws.
    if (!WaitForText(agentLog_, "window="))
        throw std::runtime_error("the test agent registered no window");
}

std::vector<pid_t> AgentInstallation::AgentPids() const {
    std::vector<pid_t> pids;
    // Every "start pid=" line counts, so agents that have already ended are listed too.
    for (const auto& pid : LogMatches(agentLog_, std::regex("start pid=(\\d+)")))
        pids.push_back(std::stoi(pid));
    return pids;
}

std::vector<std::string> AgentInstallation::AgentStarts() const {
    return LogMatches(agentLog_, std::regex("args=\\[([^\\]]*)\\]"));
}

} // namespace foundation_test
