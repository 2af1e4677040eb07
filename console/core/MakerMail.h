#pragma once

#include <string>
#include <vector>

// Mail from the console to the maker: the unlock code of a forgotten
// password and the parent's questions, through the user's mail program.
namespace console {

inline constexpr const char* kUnlockMailSubject = "Odzyskanie zapomnianego hasła";
inline constexpr const char* kSysInfoFileName = "sysinfo.txt";

// The maker's address (installation setting "SupportMail"; empty when unset,
// the parent can still type one in the mail program).
std::string MakerMailAddress();

// Opens the unlock-code message in the mail program; throws platform::MailError.
void SendUnlockCode(const std::string& unlockCode);

// Opens the parent's letter in the mail program. With sysInfo lines they
// travel as the attachment "sysinfo.txt", written into folder and removed
// again whatever happens. Throws platform::MailError or std::runtime_error.
void SendFeedback(const std::string& subject, const std::string& letter,
                  const std::vector<std::string>& sysInfo, const std::string& folder);

// The text the parent copies when no mail program helps: the subject line,
// the letter and the system information lines.
std::string FeedbackText(const std::string& subject, const std::string& letter,
                         const std::vector<std::string>& sysInfo);

} // namespace console
