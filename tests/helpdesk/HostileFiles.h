#pragma once

#include <ostream>
#include <string>
#include <vector>

// Help files a user may be handed: damaged on disk, with parts of the help
// tables missing, with a topic tree whose parents are wrong, or with topics
// made to be hard to lay out.
namespace helpdesk_test {

enum class Hostility {
    Damaged, // the file is reported damaged; Data Repair mends it
    Heavy,   // the file is sound; its first topic is shown cut, with a note
};

struct HostileFile {
    const char* name;
    Hostility kind;
    // Writes the file at path, keyed with password.
    void (*make)(const std::string& path, const std::string& password);
    // A word of the report (Damaged) or of the topic's note (Heavy).
    const char* shows;
};

inline void PrintTo(const HostileFile& file, std::ostream* os) {
    *os << file.name;
}

const std::vector<HostileFile>& HostileFiles();

} // namespace helpdesk_test
