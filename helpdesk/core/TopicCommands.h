#pragma once

#include "helpdesk/core/HelpDatabase.h"

#include <array>
#include <string>

namespace platform::db {
class Table;
}

// The topic commands of the edit layout and the checks of the topic
// dialogs, on the help database and on the main window's topic table
// (positioned on the current topic). The windows ask and report around them.
namespace helpdesk {

// Editorial statuses in the order of the status images.
inline constexpr std::array<const char*, 6> kTopicStatusNames = {"New",   "Working", "Ok",
                                                                 "Wrong", "Check",   "Obsolete"};

// The status to store for Status (0 to 5): with the comment mark while the
// comment is not blank.
int StatusForComment(int Status, const std::string& Comment);
// The status without its comment mark, as the dialog's picker shows it.
int StatusWithoutComment(int Status);
// "Status" menu: edit, write the status for the record's comment, post.
void ChangeTopicStatus(platform::db::Table& Topic, int Status);

enum class TMoveDirection { Up, Down };

// The topic with the same parent just before (Up) or after (Down) TopicID
// in order; -1 when it is the first or the last, or when TopicID is missing.
int SiblingTopicID(HelpDatabase& Database, int TopicID, TMoveDirection Direction);
// "Move Up" / "Move Down": swaps the orders of the topic and that sibling;
// false (nothing changed) without one.
bool MoveTopic(HelpDatabase& Database, int TopicID, TMoveDirection Direction);
// "Move Left" on the current record: it becomes a sibling of its parent,
// keeping its order; false (nothing changed) for a top-level topic or when
// the parent is gone.
bool MoveTopicLeft(HelpDatabase& Database, platform::db::Table& Topic);

// Where a topic dragged in the tree is dropped: on a topic (it becomes that
// topic's child), or just above or below one (it becomes that topic's
// sibling, right before or after it).
enum class TDropPosition { OnTopic, AboveTopic, BelowTopic };

enum class TDropCheck { Allowed, NotFound, OnItself, IntoItsBranch };

// Whether the drop may move the topic: both topics exist, and its new parent
// is neither the topic itself nor one of its descendants (the branch would
// hang from itself and leave the tree).
TDropCheck CheckTopicDrop(HelpDatabase& Database, int TopicID, int TargetID,
                          TDropPosition Position);
// Moves the topic as the drop asks when CheckTopicDrop allows it; false
// (nothing changed) otherwise. Dropped on a topic only its parent changes,
// so it takes its place among the new siblings by its order; above or below
// a topic, the orders of the new siblings are dealt out again so that it
// stands right before or after that topic.
bool DropTopic(HelpDatabase& Database, int TopicID, int TargetID, TDropPosition Position);

// The caption edited in place in the tree, on the current record (the field
// keeps its first 128 characters, as from the topic dialog); false (nothing
// changed) for a blank caption, which would leave a node without a name.
bool RenameTopic(platform::db::Table& Topic, const std::string& Caption);

// NewTopic's record: appended with the code and the parent when Code is not
// empty or Parent is not 0 (else the topic dialog's add step appends).
void AppendNewTopic(platform::db::Table& Topic, const std::string& Code, int Parent);
// The topic dialog's add step on the inserting record: the smallest free
// id, and "idh_" with it as the code when the record has none. Gives the id.
int AssignNewTopicID(HelpDatabase& Database, platform::db::Table& Topic);

enum class TDeleteCheck { Deletable, HasChildren, NotFound };

// Whether the delete dialog may offer the topic; Rec describes it.
TDeleteCheck CheckTopicDeletable(HelpDatabase& Database, int TopicID, TTopicRec& Rec);
// Deletes the topic and its keyword links in one transaction (an id freed
// here is given to the next new topic, which must not inherit keywords);
// false when it was gone already.
bool DeleteTopic(HelpDatabase& Database, int TopicID);

// The link dialog's result.
struct TLinkRec {
    bool Ok = false;
    int TopicID = -1;
    std::string Caption;
};

enum class TLinkCheck { Ok, EmptyCaption, NoTarget };

// OK of the link dialog: a caption that is not blank and a chosen target.
TLinkCheck CheckLink(const std::string& Caption, int TargetID);

} // namespace helpdesk
