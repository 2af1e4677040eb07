#pragma once

#include <optional>
#include <string>
#include <vector>

namespace helpdesk {

// What the help program's command line asks for (the parameters after the
// program name).
struct CommandLine {
    // The help database to open; none for every other form.
    std::optional<std::string> DatabaseFile;
    // "/e" and a file: the author's edit layout.
    bool Developer = false;
    // The automation switches, after "-" or "/", in any letter case.
    bool RegServer = false;
    bool UnregServer = false;
    bool Automation = false;
    bool Embedding = false;
};

CommandLine ParseCommandLine(const std::vector<std::string>& Parameters);

} // namespace helpdesk
