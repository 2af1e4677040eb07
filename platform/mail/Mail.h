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

// Hands a message to recipient with subject, body and attached files to the
// user's mail program, started as the session's user (StartAsSessionUser),
// and returns without waiting: whether it is ever sent is the mail program's
// and the user's business. The mail program gets copies of the attachments
// of its own, so the caller may remove its files at once. Throws MailError
// when an attachment cannot be read or the mail program cannot be started.
void SendMail(const std::string& recipient, const std::string& subject, const std::string& body,
              const std::vector<std::string>& attachments = {});

} // namespace platform
