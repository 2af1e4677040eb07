#pragma once

#include <exception>
#include <string>

namespace agent {

// The agent's error box: no owner, caption "VigilorTray - Błąd (<Operation>)",
// one OK button, shown even without an active desktop.
void ShowAgentError(const std::string& Operation, const std::string& Message);

} // namespace agent

namespace agent {

// An exception that no command routine caught: shown in a box named after
// the program; the request that raised it stays unanswered.
void ReportUnhandledException(std::exception_ptr Failure);

} // namespace agent
