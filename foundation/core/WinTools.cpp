#include "foundation/core/WinTools.h"

#include "platform/ipc/WindowMessages.h"
#include "platform/process/Process.h"

namespace foundation {

bool RunProgram(const std::string& CommandLine) {
    std::vector<std::string> words = SplitCommandLine(CommandLine);
    if (words.empty())
        return false;
    std::string program = words.front();
    words.erase(words.begin());
    platform::ipc::InstallInputIdleProbe();
    return platform::StartProgram(program, words, {}, true).has_value();
}

} // namespace foundation
