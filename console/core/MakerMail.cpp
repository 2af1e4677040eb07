#include "console/core/MakerMail.h"

#include "platform/mail/Mail.h"
#include "platform/registry/SystemSettings.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace console {

namespace {

// Removes the file when the send is over, however it ended.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

} // namespace

std::string MakerMailAddress() {
    return platform::ReadInstallSetting("SupportMail").value_or("");
}

void SendUnlockCode(const std::string& unlockCode) {
    platform::SendMail(MakerMailAddress(), kUnlockMailSubject, "Kod odblokowujący: " + unlockCode);
}

void SendFeedback(const std::string& subject, const std::string& letter,
                  const std::vector<std::string>& sysInfo, const std::string& folder) {
    if (sysInfo.empty()) {
        platform::SendMail(MakerMailAddress(), subject, letter);
        return;
    }
    TemporaryFile file(std::filesystem::path(folder) / kSysInfoFileName);
    {
        std::ofstream out(file.Path(), std::ios::binary | std::ios::trunc);
        out << Lines(sysInfo);
        if (!out.flush())
            throw std::runtime_error("cannot write " + file.Path().string());
    }
    platform::SendMail(MakerMailAddress(), subject, letter, {file.Path().string()});
}

std::string FeedbackText(const std::string& subject, const std::string& letter,
                         const std::vector<std::string>& sysInfo) {
    std::string text = subject + "\n" + letter;
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return text + Lines(sysInfo);
}

} // namespace console
