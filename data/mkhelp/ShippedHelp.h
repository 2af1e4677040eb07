#pragma once

#include <string>
#include <vector>

// Building the help database the installation ships ("vigilor.sbd") from the
// sources of data/help/: index.txt gives the tree of topics, and each topic's
// text is <code>.html beside it.
namespace mkhelp {

struct HelpTopicSource {
    int TopicID = 0;
    int ParentID = 0; // 0: a top-level topic
    std::string Code;
    std::string Caption;
    std::vector<std::string> Keywords;
    std::string Body; // links already turned into "topic:<id_topic>"
    bool Expanded = false;
};

// The topics in the order of the index, numbered from 1 in that order.
// Throws std::runtime_error naming the file (and line) of a fault: a line
// that is no "<code> | <caption>", an indent that skips a level, a repeated
// code, a missing or empty text, a link to a code the index lacks, a text
// file the index does not name.
std::vector<HelpTopicSource> ReadHelpSource(const std::string& SourceDir);

// Writes the help database `HelpFile` from the sources, keyed with Password.
// An existing file is replaced only once the new one is complete.
void BuildShippedHelp(const std::string& SourceDir, const std::string& HelpFile,
                      const std::string& Password);

} // namespace mkhelp
