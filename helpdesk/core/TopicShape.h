#pragma once

#include "platform/db/Database.h"

#include <optional>
#include <string>
#include <vector>

// The shape of a help file's topic tree as its rows give it, checked before
// the tree is built: a damaged file may give a topic no number, give it no
// parent, use one number twice or make topics each other's ancestors, and a
// tree built by following such parents never ends.
namespace helpdesk {

struct TopicLink {
    std::optional<int> TopicID; // nothing for a NULL id_topic
    std::optional<int> Parent;  // nothing for a NULL parent; 0 is the top
};

struct TopicPlacement {
    // For each row, the row it stands under; -1 for the top.
    std::vector<int> ParentRow;
    // The rows put at the top to end a loop of parents.
    std::vector<int> LoopCuts;
    // What is wrong with the rows, one sentence each; empty for a sound tree.
    std::vector<std::string> Faults;
};

// Where each row stands: under its parent when that is sound, at the top
// otherwise (a missing parent, a parent chain that loops, a row without a
// number of its own). Follows every chain at most once.
TopicPlacement PlaceTopics(const std::vector<TopicLink>& Topics);

// Reads the topic table's numbers and parents in the order of the tree.
std::vector<TopicLink> ReadTopicLinks(platform::db::Database& Database);

// Mends the faults PlaceTopics finds, in one transaction: a topic without a
// number (or with one used before) gets a free one, a NULL parent becomes
// the top, and each loop of parents is cut where it was entered. Returns
// how many topics were changed.
int MendTopicTree(platform::db::Database& Database);

} // namespace helpdesk
