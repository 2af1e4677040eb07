#pragma once

#include <exception>
#include <string>

namespace agent {

// The agent's error box: no owner, caption "VigilorTray - Błąd (<Operation>)",
// one OK button, shown even without an active desktop.
void ShowAgentError(const std::string& Operation, const std::string& Message);

} // namespace agent

namespace agent {

// Abandons a request that is still waiting when the desktop session ends.
struct TSessionEnded : std::exception {
    const char* what() const noexcept override { return "The desktop session ends"; }
};

// An exception that no command routine caught: shown in a box named after
// the program; the request that raised it stays unanswered.
void ReportUnhandledException(std::exception_ptr Failure);

} // namespace agent
