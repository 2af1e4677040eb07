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
    // "-KEYIN": the help key comes as the first line of standard input (a
    // help request of a root program: the help program runs as the
    // session's user, who cannot read root's settings).
    bool KeyFromInput = false;
    // "-ASKAGENT": the installed help for the desktop's user (its desktop
    // entry), who cannot read it: the tray agent is asked for it and hands
    // that user a copy, as for a help request of a root program.
    bool AskAgent = false;
    // "-TOPIC <code>" / "-TOPICID <number>": the topic shown with the file.
    std::optional<std::string> TopicCode;
    std::optional<int> TopicID;
};

CommandLine ParseCommandLine(const std::vector<std::string>& Parameters);

} // namespace helpdesk
