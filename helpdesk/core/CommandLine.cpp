#include "helpdesk/core/CommandLine.h"

#include "platform/sysroot/AsciiText.h"

#include <cstdlib>

namespace helpdesk {
namespace {

// "REGSERVER" from "/regserver" or "-RegServer"; empty for anything else.
std::string SwitchName(const std::string& parameter) {
    if (parameter.size() < 2 || (parameter[0] != '/' && parameter[0] != '-'))
        return {};
    return platform::Lower(parameter.substr(1));
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& AllParameters) {
    CommandLine line;
    // The switches of a help request are taken out first; the rest keeps the
    // forms it always had.
    std::vector<std::string> Parameters;
    for (std::size_t i = 0; i < AllParameters.size(); ++i) {
        std::string name = SwitchName(AllParameters[i]);
        bool valued = (name == "topic" || name == "topicid") && i + 1 < AllParameters.size();
        if (name == "keyin")
            line.KeyFromInput = true;
        else if (valued && name == "topic")
            line.TopicCode = AllParameters[++i];
        else if (valued)
            line.TopicID = std::atoi(AllParameters[++i].c_str());
        else
            Parameters.push_back(AllParameters[i]);
    }
    for (const auto& parameter : Parameters) {
        std::string name = SwitchName(parameter);
        line.RegServer |= name == "regserver";
        line.UnregServer |= name == "unregserver";
        line.Automation |= name == "automation";
        line.Embedding |= name == "embedding";
        line.AskAgent |= name == "askagent";
    }
    if (Parameters.size() == 1 && !Parameters[0].empty() && Parameters[0][0] != '-') {
        line.DatabaseFile = Parameters[0];
    } else if (Parameters.size() == 2 && Parameters[0] == "/e") {
        line.DatabaseFile = Parameters[1];
        line.Developer = true;
    }
    return line;
}

} // namespace helpdesk
