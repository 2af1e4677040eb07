#pragma once

#include "tests/common/TestSandbox.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace foundation_test {

// A sandboxed installation: the registry names the install folder, the test
// agent sits there as "vigilortray", and the agent's log and the message-box
// capture are files every user may write. Agents started during the test
// are ended afterwards.
class AgentInstallation {
public:
    AgentInstallation();
    ~AgentInstallation();

    const testing_support::TestSandbox& Sandbox() const { return sandbox_; }
    std::string InstallDir() const { return sandbox_.InstallDir(); }
    std::string AgentPath() const { return InstallDir() + "vigilortray"; }
    const std::string& AgentLog() const { return agentLog_; }
    const std::string& BoxLog() const { return boxLog_; }

    // "silent": the agent ends at once without a window.
    void SetAgentMode(const std::string& mode);
    // Starts the agent directly and waits until its window is registered.
    void StartAgent();
    // Pids of every agent start logged so far.
    std::vector<pid_t> AgentPids() const;
    // Argument lists of every agent start logged so far.
    std::vector<std::string> AgentStarts() const;

private:
    testing_support::TestSandbox sandbox_;
    std::string agentLog_;
    std::string boxLog_;
};

} // namespace foundation_test
