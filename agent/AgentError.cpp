/*
 * Shows the agent's error boxes as service notifications. One box is captioned with the failed
 * operation. The other is for uncaught exceptions and stays silent when the desktop session has
 * ended.
 */
#include "agent/AgentError.h"

#include "platform/notify/MessageBox.h"

namespace agent {

void ShowAgentError(const std::string& Operation, const std::string& Message) {
    platform::MessageBox(Message, "VigilorTray - Błąd (" + Operation + ")",
                         platform::MB_SERVICE_NOTIFICATION);
}

} // namespace agent

namespace agent {

void ReportUnhandledException(std::exception_ptr Failure) {
    // Kept as the text when the failure is not a std::exception.
    std::string text = "Nieznany błąd";
    try {
        std::rethrow_exception(Failure);
    } catch (const TSessionEnded&) {
        // An ended session is not reported: no box is shown.
        return;
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    platform::MessageBox(text, "VigilorTray",
                         platform::MB_SERVICE_NOTIFICATION | platform::MB_ICONERROR);
}

} // namespace agent
