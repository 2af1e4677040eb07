#include "platform/process/ChildEnvironment.h"

#include <cstring>
#include <unistd.h> // environ

namespace platform {

namespace {

std::string VariableName(const char* entry) {
    const char* eq = std::strchr(entry, '=');
    return eq ? std::string(entry, eq) : std::string(entry);
}

} // namespace

std::vector<std::string> BuildEnvironment(const EnvironmentAdditions& additions,
                                          const std::vector<std::string>& removals) {
    auto dropped = [&](const std::string& name) {
        for (const auto& [added, value] : additions)
            if (added == name)
                return true;
        for (const auto& removed : removals)
            if (removed == name)
                return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry)
        if (!dropped(VariableName(*entry)))
            env.emplace_back(*entry);
    for (const auto& [name, value] : additions)
        env.push_back(name + "=" + value);
    return env;
}

std::vector<char*> ExecPointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (auto& text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

} // namespace platform
