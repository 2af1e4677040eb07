/*
 * Builds a child's environment from this process's environ with some variables overridden, plus
 * the null-terminated pointer array that execve-style calls take.
 */
#include "tests/netlayer/support/ChildEnvironment.h"

extern char** environ;

namespace netlayer_test {

std::vector<std::string>
MergedEnvironment(const std::vector<std::pair<std::string, std::string>>& additions) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        bool replaced = false;
        for (const auto& [name, value] : additions)
            replaced = replaced || text.rfind(name + "=", 0) == 0;
        if (!replaced)
            merged.push_back(text);
    }
    // Additions go last, in the order given; a name listed twice appears twice.
    for (const auto& [name, value] : additions)
        merged.push_back(name + "=" + value);
    return merged;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    // The pointers alias the strings' own buffers, so texts must not change or move while the
    // array is in use.
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace netlayer_test
