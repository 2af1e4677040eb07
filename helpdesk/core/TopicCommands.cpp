#include "helpdesk/core/TopicCommands.h"

#include "helpdesk/core/HelpSchema.h"
#include "platform/db/Table.h"
#include "platform/sysroot/AsciiText.h"

namespace helpdesk {

using platform::db::EditState;
using platform::db::Table;
using platform::db::Value;

int StatusForComment(int Status, const std::string& Comment) {
    return platform::Trimmed(Comment).empty() ? Status : Status + kCommentStatusOffset;
}

int StatusWithoutComment(int Status) {
    return Status >= kCommentStatusOffset ? Status - kCommentStatusOffset : Status;
}

void ChangeTopicStatus(Table& Topic, int Status) {
    if (Topic.State() == EditState::Browse)
        Topic.Edit();
    Topic.FieldByName("status").SetAsInteger(
        StatusForComment(Status, Topic.FieldByName("comment").AsString()));
    Topic.Post();
}

int SiblingTopicID(HelpDatabase& Database, int TopicID, TMoveDirection Direction) {
    const bool up = Direction == TMoveDirection::Up;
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
    if (parent == 0)
        return false;
    TTopicRec parentRec;
    Database.GetTopicInfo(parent, parentRec);
    if (!parentRec.Found)
        return false;
    if (Topic.State() == EditState::Browse)
        Topic.Edit();
    Topic.FieldByName("parent").SetAsInteger(parentRec.ParentID);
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
        if (deleted)
            Database.DeleteTopicKeywords(TopicID);
        db.Commit();
        return deleted;
    } catch (...) {
        db.Rollback();
        throw;
    }
}

TLinkCheck CheckLink(const std::string& Caption, int TargetID) {
    if (platform::Trimmed(Caption).empty())
        return TLinkCheck::EmptyCaption;
    return TargetID < 0 ? TLinkCheck::NoTarget : TLinkCheck::Ok;
}

} // namespace helpdesk
