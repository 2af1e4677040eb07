#include "platform/mail/Mail.h"

#include "platform/process/Process.h"

namespace platform {
namespace {

constexpr int kMailProgramLimitMs = 60000;

std::vector<std::string> XdgEmailArguments(const std::string& recipient, const std::string& subject,
                                           const std::string& body,
                                           const std::vector<std::string>& attachments) {
    std::vector<std::string> args{"--utf8", "--subject", subject, "--body", body};
    for (const auto& file : attachments) {
        args.push_back("--attach");
        args.push_back(file);
    }
    // --to has the address URL-encoded: a recipient cannot smuggle in a
    // "mailto:" URL with headers or attachments of its own.
    if (!recipient.empty()) {
        args.push_back("--to");
        args.push_back(recipient);
    }
    return args;
}

std::string ExitCodeText(int code) {
    switch (code) {
    case 1:
        return "the mail program refused the message (xdg-email: syntax error)";
    case 2:
        return "an attachment does not exist (xdg-email)";
    case 3:
        return "no mail program is installed (xdg-email)";
    case 4:
        return "the mail program could not open the message (xdg-email)";
    default:
        return "the mail program failed (xdg-email, exit code " + std::to_string(code) + ")";
    }
}

} // namespace

void SendMail(const std::string& recipient, const std::string& subject, const std::string& body,
              const std::vector<std::string>& attachments) {
    std::string mailer = FindTool("xdg-email");
    auto pid = mailer.empty()
                   ? std::nullopt
                   : StartProgram(mailer, XdgEmailArguments(recipient, subject, body, attachments));
    if (!pid)
        throw MailError("cannot start the mail program (xdg-email)");
    std::optional<int> code = WaitForProgram(*pid, kMailProgramLimitMs);
    if (code && *code != 0)
        throw MailError(ExitCodeText(*code));
}

} // namespace platform
