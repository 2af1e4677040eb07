#include "platform/mail/Mail.h"

#include "platform/process/Process.h"
#include "platform/process/SessionUserStart.h"

namespace platform {
namespace {

// More than any report or letter this system attaches.
constexpr std::size_t kAttachmentLimit = 16 << 20;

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

// The mail program reads an attachment later, as the session's user: it
// gets a copy of its own that outlives the caller's file.
HandedFile HandedCopy(const std::string& path) {
    std::optional<HandedFile> copy = HandedCopyOf(path, kAttachmentLimit);
    if (!copy)
        throw MailError("cannot read the attachment " + path);
    return *copy;
}

} // namespace

void SendMail(const std::string& recipient, const std::string& subject, const std::string& body,
              const std::vector<std::string>& attachments) {
    std::string mailer = FindTool("xdg-email");
    if (mailer.empty())
        throw MailError("cannot start the mail program (xdg-email)");
    SessionUserStart extras;
    std::string folder = attachments.empty() ? std::string() : NewHandOverFolder();
    std::vector<std::string> handedPaths;
    for (const std::string& file : attachments) {
        extras.files.push_back(HandedCopy(file));
        handedPaths.push_back(folder + "/" + extras.files.back().name);
    }
    if (!StartAsSessionUser(mailer, XdgEmailArguments(recipient, subject, body, handedPaths),
                            extras, folder))
        throw MailError("cannot start the mail program (xdg-email)");
}

} // namespace platform
