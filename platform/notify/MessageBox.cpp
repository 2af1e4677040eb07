#include "platform/notify/MessageBox.h"

#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/LineEscape.h"
#include "platform/sysroot/SystemRoot.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace platform {
namespace {

std::mutex presenterMutex;
MessageBoxPresenter presenter;

// Processes of every user of a test append to one file.
// One write() per line with O_APPEND keeps lines of several processes whole.
void AppendToCaptureFile(std::string_view text, std::string_view caption) {
    // Not in a program with more rights than its caller's (see SystemRoot).
    const char* file = ::secure_getenv(kMessageBoxLogVariable);
    if (!file || !*file)
        return;
    Descriptor fd(OpenSharedFile(file, O_WRONLY | O_APPEND));
    if (fd.Get() < 0)
        return;
    std::string line = EscapeLine(caption) + "\t" + EscapeLine(text) + "\n";
    [[maybe_unused]] ssize_t written = ::write(fd.Get(), line.data(), line.size());
}

void WriteToJournalAndStderr(std::string_view text, std::string_view caption) {
    std::string line = std::string(caption) + ": " + std::string(text);
    ::syslog(LOG_USER | LOG_ERR, "%s", line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
}

int DefaultButton(unsigned flags) {
    static const int first[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY};
    static const int second[] = {IDOK, IDCANCEL, IDRETRY, IDNO, IDNO, IDCANCEL};
    static const int third[] = {IDOK, IDCANCEL, IDIGNORE, IDCANCEL, IDNO, IDCANCEL};
    unsigned type = flags & MB_TYPEMASK;
    if (type > 5)
        return IDOK;
    if (flags & MB_DEFBUTTON3)
        return third[type];
    if (flags & MB_DEFBUTTON2)
        return second[type];
    return first[type];
}

} // namespace

int MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
    WriteToJournalAndStderr(text, caption);
    AppendToCaptureFile(text, caption);
    MessageBoxPresenter show;
    {
        std::lock_guard lock(presenterMutex);
        show = presenter;
    }
    if (show)
        return show(std::string(text), std::string(caption), flags);
    return DefaultButton(flags);
}

void SetMessageBoxPresenter(MessageBoxPresenter newPresenter) {
    std::lock_guard lock(presenterMutex);
    presenter = std::move(newPresenter);
}

std::vector<CapturedMessageBox> ReadCapturedMessageBoxes(const std::string& logFile) {
    std::vector<CapturedMessageBox> boxes;
    std::ifstream in(logFile);
    std::string line;
    while (std::getline(in, line)) {
        auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        boxes.push_back({UnescapeLine(std::string_view(line).substr(0, tab)),
                         UnescapeLine(std::string_view(line).substr(tab + 1))});
    }
    return boxes;
}

} // namespace platform
