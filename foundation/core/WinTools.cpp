#include "foundation/core/WinTools.h"

#include "platform/ipc/WindowMessages.h"
#include "platform/process/Process.h"

namespace foundation {

std::vector<std::string> SplitCommandLine(const std::string& CommandLine) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (char c : CommandLine) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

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
