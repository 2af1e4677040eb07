#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// Mail leaves through the user's mail program with its compose window open
// (xdg-email).
namespace platform {

class MailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens a message to recipient with subject, body and attached files in the
// user's mail program. Waits until the mail program has taken the message
// (at most 60 s), so attachments may be removed afterwards. Throws MailError
// when the mail program cannot be started or reports a failure.
void SendMail(const std::string& recipient, const std::string& subject, const std::string& body,
              const std::vector<std::string>& attachments = {});

} // namespace platform
