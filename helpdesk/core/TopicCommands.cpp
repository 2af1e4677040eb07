/*
 * Carries out the topic tree's commands on the help database: status marks, moves among siblings
 * or up a level, drag-and-drop with its checks, rename, new-topic setup, deletion and link checks.
 * Some functions edit the current record of an open topic Table and post it, entering edit mode
 * when it is only browsing; others run SQL on the topic table through HelpDatabase's main
 * connection. Sibling reordering runs through RunInTransaction and deletion commits or rolls back
 * explicitly.
 */
#include "helpdesk/core/TopicCommands.h"

#include "helpdesk/core/HelpSchema.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "platform/sysroot/AsciiText.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace helpdesk {

using platform::db::EditState;
using platform::db::Table;
using platform::db::Value;

int StatusForComment(int Status, const std::string& Comment) {
    // A non-blank comment lifts a status by kCommentStatusOffset: status 2 with comment "see x" is
    // stored as 2 + kCommentStatusOffset, with "  " as 2.
    return platform::Trimmed(Comment).empty() ? Status : Status + kCommentStatusOffset;
}

int StatusWithoutComment(int Status) {
    // Undoes StatusForComment for any status at or above the offset.
    return Status >= kCommentStatusOffset ? Status - kCommentStatusOffset : Status;
}

void ChangeTopicStatus(Table& Topic, int Status) {
    if (Topic.State() == EditState::Browse)
        Topic.Edit();
    // The comment is read from the record as it stands, so set it before calling; Status must be
    // the plain one, or the offset is added twice.
    Topic.FieldByName("status").SetAsInteger(
        StatusForComment(Status, Topic.FieldByName("comment").AsString()));
    Topic.Post();
}

int SiblingTopicID(HelpDatabase& Database, int TopicID, TMoveDirection Direction) {
    const bool up = Direction == TMoveDirection::Up;
    // Siblings share the parent; Up takes the nearest smaller order, Down the nearest larger. With
    // A, B, C at orders 10, 20, 30, Up from B gives A, Down gives C, Up from A gives -1.
    auto sibling = Database.dbMain().Query(
        std::string("SELECT s.\"id_topic\" FROM \"topic\" t JOIN \"topic\" s "
                    "ON s.\"parent\" = t.\"parent\" WHERE t.\"id_topic\" = ? AND s.\"order\" ") +
            (up ? "< t.\"order\" ORDER BY s.\"order\" DESC"
                : "> t.\"order\" ORDER BY s.\"order\"") +
            " LIMIT 1",
        {Value(TopicID)});
    return sibling.rows.empty() ? -1 : static_cast<int>(sibling.rows[0][0].Integer());
}

bool MoveTopic(HelpDatabase& Database, int TopicID, TMoveDirection Direction) {
    const int sibling = SiblingTopicID(Database, TopicID, Direction);
    if (sibling < 0)
        return false;
    Database.SwapTopicOrder(TopicID, sibling);
    return true;
}

bool MoveTopicLeft(HelpDatabase& Database, Table& Topic) {
    const int parent = Topic.FieldByName("parent").AsInteger();
    // A parent of 0 is the top level, which has no level above it.
    if (parent == 0)
        return false;
    TTopicRec parentRec;
    Database.GetTopicInfo(parent, parentRec);
    if (!parentRec.Found)
        return false;
    if (Topic.State() == EditState::Browse)
        Topic.Edit();
    // The topic becomes a sibling of its old parent; its order is left as it was.
    Topic.FieldByName("parent").SetAsInteger(parentRec.ParentID);
    Topic.Post();
    return true;
}

namespace {

// The stored parent of the topic; nothing when the topic is missing.
std::optional<int> ParentOf(HelpDatabase& Database, int TopicID) {
    auto rows = Database.dbMain().Query("SELECT \"parent\" FROM \"topic\" WHERE \"id_topic\" = ?",
                                        {Value(TopicID)});
    if (rows.rows.empty())
        return std::nullopt;
    return rows.rows[0][0].IsInteger() ? static_cast<int>(rows.rows[0][0].Integer()) : 0;
}

// Whether TopicID is Start or one of its ancestors (a parent chain that
// loops ends at the first topic seen twice).
bool IsSelfOrAncestor(HelpDatabase& Database, int TopicID, int Start) {
    std::set<int> seen;
    // Walks up from Start, ending at the top level, at a topic not found, or at a repeated id;
    // Start 7 with parent 3 under the top level checks 7 and 3.
    for (std::optional<int> topic = Start; topic && *topic != 0 && seen.insert(*topic).second;
         topic = ParentOf(Database, *topic))
        if (*topic == TopicID)
            return true;
    return false;
}

// The topic among the children of Parent, right before or after Target: the
// orders the group holds are dealt out again in the new sequence (through
// negative ones, as each order is unique).
void PlaceAmongSiblings(HelpDatabase& Database, int TopicID, int Parent, int Target, bool After) {
    platform::db::Database& db = Database.dbMain();
    auto rows = db.Query("SELECT \"id_topic\", \"order\" FROM \"topic\" WHERE \"parent\" = ? "
                         "AND \"id_topic\" <> ? ORDER BY \"order\"",
                         {Value(Parent), Value(TopicID)});
    std::vector<int> sequence;
    // The moved topic's own order joins the pool, since the query leaves it out but the sequence
    // includes it, giving one order per entry.
    std::vector<long long> orders{Database.FindTopicOrderByID(TopicID)};
    for (const auto& row : rows.rows) {
        const int id = static_cast<int>(row[0].Integer());
        if (id == Target && !After)
            sequence.push_back(TopicID);
        sequence.push_back(id);
        if (id == Target && After)
            sequence.push_back(TopicID);
        orders.push_back(row[1].Integer());
    }
    // Example: siblings A 10, B 20, C 30 and X at 5 dropped above B give sequence A, X, B, C and
    // orders 5, 10, 20, 30, so A gets 5, X 10, B 20, C 30.
    std::sort(orders.begin(), orders.end());
    const std::string setOrder = "UPDATE \"topic\" SET \"order\" = ? WHERE \"id_topic\" = ?";
    db.ExecSQL("UPDATE \"topic\" SET \"parent\" = ? WHERE \"id_topic\" = ?",
               {Value(Parent), Value(TopicID)});
    // Negative values -1, -2 and so on come first, so no final order meets a value another topic
    // of the group still holds.
    for (std::size_t i = 0; i < sequence.size(); ++i)
        db.ExecSQL(setOrder, {Value(-static_cast<long long>(i) - 1), Value(sequence[i])});
    for (std::size_t i = 0; i < sequence.size(); ++i)
        db.ExecSQL(setOrder, {Value(orders[i]), Value(sequence[i])});
}

} // namespace

TDropCheck CheckTopicDrop(HelpDatabase& Database, int TopicID, int TargetID,
                          TDropPosition Position) {
    const std::optional<int> targetParent = ParentOf(Database, TargetID);
    if (!targetParent || !ParentOf(Database, TopicID))
        return TDropCheck::NotFound;
    if (TopicID == TargetID)
        return TDropCheck::OnItself;
    // OnTopic makes the target the new parent; above or below makes the topic a sibling of the
    // target.
    const int newParent = Position == TDropPosition::OnTopic ? TargetID : *targetParent;
    return IsSelfOrAncestor(Database, TopicID, newParent) ? TDropCheck::IntoItsBranch
                                                          : TDropCheck::Allowed;
}

bool DropTopic(HelpDatabase& Database, int TopicID, int TargetID, TDropPosition Position) {
    if (CheckTopicDrop(Database, TopicID, TargetID, Position) != TDropCheck::Allowed)
        return false;
    if (Position == TDropPosition::OnTopic) {
        // Only the parent changes; the topic keeps its order value among its new siblings.
        Database.dbMain().ExecSQL("UPDATE \"topic\" SET \"parent\" = ? WHERE \"id_topic\" = ?",
                                  {Value(TargetID), Value(TopicID)});
        return true;
    }
    const int parent = *ParentOf(Database, TargetID);
    platform::db::RunInTransaction(Database.dbMain(), [&] {
        PlaceAmongSiblings(Database, TopicID, parent, TargetID,
                           Position == TDropPosition::BelowTopic);
    });
    return true;
}

bool RenameTopic(Table& Topic, const std::string& Caption) {
    if (platform::Trimmed(Caption).empty())
        return false;
    if (Topic.State() == EditState::Browse)
        Topic.Edit();
    Topic.FieldByName("caption").SetAsString(Caption);
    Topic.Post();
    return true;
}

void AppendNewTopic(Table& Topic, const std::string& Code, int Parent) {
    if (Code.empty() && Parent == 0)
        return;
    Topic.Append();
    Topic.FieldByName("code").SetAsString(Code);
    Topic.FieldByName("parent").SetAsInteger(Parent);
}

int AssignNewTopicID(HelpDatabase& Database, Table& Topic) {
    const int id = Database.GetUniqueTopicID();
    Topic.FieldByName("id_topic").SetAsInteger(id);
    // An empty code defaults from the id: id 42 gives "idh_42".
    if (Topic.FieldByName("code").AsString().empty())
        Topic.FieldByName("code").SetAsString("idh_" + std::to_string(id));
    if (Topic.FieldByName("parent").IsNull())
        Topic.FieldByName("parent").SetAsInteger(0);
    return id;
}

TDeleteCheck CheckTopicDeletable(HelpDatabase& Database, int TopicID, TTopicRec& Rec) {
    Database.GetTopicInfo(TopicID, Rec);
    if (!Rec.Found)
        return TDeleteCheck::NotFound;
    auto child = Database.dbMain().Query("SELECT 1 FROM \"topic\" WHERE \"parent\" = ? LIMIT 1",
                                         {Value(TopicID)});
    return child.rows.empty() ? TDeleteCheck::Deletable : TDeleteCheck::HasChildren;
}

bool DeleteTopic(HelpDatabase& Database, int TopicID) {
    auto& db = Database.dbMain();
    db.StartTransaction();
    try {
        const bool deleted =
            db.ExecSQL("DELETE FROM \"topic\" WHERE \"id_topic\" = ?", {Value(TopicID)}) > 0;
        // Keywords are removed only when a topic row was deleted; either way the transaction
        // commits.
        if (deleted)
            Database.DeleteTopicKeywords(TopicID);
        db.Commit();
        return deleted;
    } catch (...) {
        // Rolls back before rethrowing, so the caller still sees the error.
        db.Rollback();
        throw;
    }
}

TLinkCheck CheckLink(const std::string& Caption, int TargetID) {
    if (platform::Trimmed(Caption).empty())
        return TLinkCheck::EmptyCaption;
    // A blank caption is reported before a missing target, so a blank caption with target -1 gives
    // EmptyCaption.
    return TargetID < 0 ? TLinkCheck::NoTarget : TLinkCheck::Ok;
}

} // namespace helpdesk
