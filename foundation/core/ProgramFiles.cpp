#include "foundation/core/ProgramFiles.h"

#include "foundation/core/InstallPath.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/process/Process.h"
#include "platform/sysinfo/SystemInfo.h"

#include <algorithm>
#include <filesystem>

namespace foundation {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemLibraries[] = {"libvnetlay.so", "libvnetf.so", "libvigilorie.so"};
constexpr const char* kServiceProgram = "vigilorservice";

// Folder symlinks are not followed: an installation never needs them and
// they could loop.
void AppendFilesUnder(const fs::path& folder, std::vector<std::string>& list) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    std::vector<fs::path> subfolders;
    for (const auto& entry : entries) {
        if (entry.is_directory(error) && !entry.is_symlink(error))
            subfolders.push_back(entry.path());
        else if (!entry.is_directory(error))
            list.push_back(entry.path().string());
    }
    for (const auto& subfolder : subfolders)
        AppendFilesUnder(subfolder, list);
}

} // namespace

void ProgramFileList(std::vector<std::string>& List) {
    if (std::string dir = InstallDir(); !dir.empty())
        AppendFilesUnder(dir, List);
    std::string system = platform::SystemFolder();
    for (const char* library : kSystemLibraries)
        List.push_back(system + library);
    if (platform::IsNTFamily())
        List.push_back(system + kServiceProgram);
}

bool StartConsole() {
    platform::ipc::InstallInputIdleProbe();
    return platform::StartProgram(InstallDir() + ProgramTable[0], {}, {}, true).has_value();
}

// Started as a program: a missing updater is reported, never handed to the
// desktop's opener.
bool StartUpdaterTray() {
    return platform::StartProgram(InstallDir() + ProgramTable[2], {"/tray"}).has_value();
}

} // namespace foundation
