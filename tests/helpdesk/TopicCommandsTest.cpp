// The topic commands of the edit layout on a real help database: statuses,
// moves in the tree, new and deleted topics, the link check and the topic's
// keyword list as the topic dialog edits it.
#include "helpdesk/core/TopicCommands.h"

#include "helpdesk/core/TTopicKeywords.h"
#include "platform/db/Table.h"
#include "tests/helpdesk/HelpFixture.h"

#include <gtest/gtest.h>

namespace {

using helpdesk::TMoveDirection;
using platform::db::Table;
using platform::db::Value;
using Texts = std::vector<std::string>;

class TopicCommands : public ::testing::Test {
protected:
    // Builds a six-topic file and orders topic_ by the idxID index, so FindKey looks a topic up by
    // its id.
    void SetUp() override {
        // 1 Start { 2 Logowanie, 3 Opcje { 5 Proxy } , 4 Hasło }, 6 Koniec
        db().OpenDatabase(fx_.MakeFile("vigilor.sbd", {{1, 0, "Start", "idh_start"},
                                                       {2, 1, "Logowanie", "TfrmLogin"},
                                                       {3, 1, "Opcje", "TfrmOptions"},
                                                       {4, 1, "Hasło", "TfrmPassword"},
                                                       {5, 3, "Proxy", "TfraProxy"},
                                                       {6, 0, "Koniec", "idh_end"}}));
        topic_.Open();
        topic_.SetIndex("idxID");
    }
    helpdesk::HelpDatabase& db() { return fx_.Module(); }
    // Moves topic_ to the topic with the given id. A missing id records a failure but still
    // returns the table.
    Table& At(int id) {
        EXPECT_TRUE(topic_.FindKey({Value(id)}));
        return topic_;
    }
    int Field(int id, const char* name) { return At(id).FieldByName(name).AsInteger(); }
    // The ids of the children of Parent in order.
    std::vector<int> Children(int parent) {
        std::vector<int> ids;
        for (const auto& row : db().dbMain()
                                   .Query("SELECT \"id_topic\" FROM \"topic\" WHERE \"parent\"=? "
                                          "ORDER BY \"order\"",
                                          {Value(parent)})
                                   .rows)
            ids.push_back(static_cast<int>(row[0].Integer()));
        return ids;
    }

    helpdesk_test::HelpFixture fx_;
    // Members are initialized in declaration order, and db() uses fx_, so fx_ must stay declared
    // above topic_.
    Table topic_{db().dbMain(), helpdesk::kTopicTable};
};

TEST_F(TopicCommands, StatusCarriesTheCommentMarkOnlyForARealComment) {
    // Any comment with a non-blank character adds 6 to the stored status. Blank comments of
    // spaces, tabs, CR or LF add nothing. Status 3 with "sprawdzić" is stored as 9, and
    // StatusWithoutComment(9) returns 3.
    for (auto [comment, offset] : {std::pair{"", 0}, std::pair{"   ", 0}, std::pair{" \t\r\n", 0},
                                   std::pair{"sprawdzić", 6}}) {
        At(2).Edit();
        topic_.FieldByName("comment").SetAsString(comment);
        topic_.Post();
        for (int status = 0; status < 6; ++status) {
            helpdesk::ChangeTopicStatus(At(2), status);
            EXPECT_EQ(Field(2, "status"), status + offset) << '"' << comment << '"';
            EXPECT_EQ(helpdesk::StatusWithoutComment(status + offset), status);
        }
    }
}

TEST_F(TopicCommands, MovesAmongSiblingsStopAtTheEnds) {
    // A move past either end, for an only child or for a missing id returns false and changes
    // nothing.
    EXPECT_FALSE(helpdesk::MoveTopic(db(), 2, TMoveDirection::Up)) << "first child";
    EXPECT_FALSE(helpdesk::MoveTopic(db(), 4, TMoveDirection::Down)) << "last child";
    EXPECT_FALSE(helpdesk::MoveTopic(db(), 5, TMoveDirection::Up)) << "only child";
    EXPECT_FALSE(helpdesk::MoveTopic(db(), 99, TMoveDirection::Up)) << "missing topic";
    EXPECT_EQ(Children(1), (std::vector<int>{2, 3, 4}));

    // A move swaps the topic with its neighbour under the same parent: 2,3,4 becomes 2,4,3.
    EXPECT_TRUE(helpdesk::MoveTopic(db(), 4, TMoveDirection::Up));
    EXPECT_EQ(Children(1), (std::vector<int>{2, 4, 3}));
    EXPECT_TRUE(helpdesk::MoveTopic(db(), 2, TMoveDirection::Down));
    EXPECT_EQ(Children(1), (std::vector<int>{4, 2, 3}));
    EXPECT_EQ(Children(0), (std::vector<int>{1, 6})) << "other levels keep their order";
    EXPECT_TRUE(helpdesk::MoveTopic(db(), 6, TMoveDirection::Up));
    EXPECT_EQ(Children(0), (std::vector<int>{6, 1}));
}

TEST_F(TopicCommands, MoveLeftMakesTheTopicASiblingOfItsParent) {
    EXPECT_FALSE(helpdesk::MoveTopicLeft(db(), At(1))) << "top level";
    EXPECT_EQ(Field(1, "parent"), 0);

    const int order = Field(5, "order");
    // Proxy goes from parent 3 to parent 1, keeping its order.
    EXPECT_TRUE(helpdesk::MoveTopicLeft(db(), At(5)));
    EXPECT_EQ(Field(5, "parent"), 1);
    EXPECT_EQ(Field(5, "order"), order) << "keeps its order";
    EXPECT_TRUE(helpdesk::MoveTopicLeft(db(), At(5)));
    EXPECT_EQ(Field(5, "parent"), 0) << "a child of a top-level topic becomes top-level";
    // Because 5 keeps its order, it lands between 1 and 6 at the top level.
    EXPECT_EQ(Children(0), (std::vector<int>{1, 5, 6}));

    At(2).Edit();
    topic_.FieldByName("parent").SetAsInteger(77);
    topic_.Post();
    // A parent id with no topic stops the move, and the row keeps parent 77.
    EXPECT_FALSE(helpdesk::MoveTopicLeft(db(), At(2))) << "parent gone";
    EXPECT_EQ(Field(2, "parent"), 77);
}

// A drop never hangs a branch from itself: not on the topic, not on or
// beside one of its descendants. A refused drop changes nothing.
TEST_F(TopicCommands, DropsIntoTheTopicsOwnBranchAreRefused) {
    using enum helpdesk::TDropPosition;
    using enum helpdesk::TDropCheck;
    struct DropCase {
        int topic;
        int target;
        helpdesk::TDropPosition position;
        helpdesk::TDropCheck check;
    };
    const std::vector<DropCase> cases{
        {1, 5, OnTopic, IntoItsBranch},    {1, 3, AboveTopic, IntoItsBranch},
        {1, 5, BelowTopic, IntoItsBranch}, {3, 5, AboveTopic, IntoItsBranch},
        {3, 3, OnTopic, OnItself},         {3, 3, BelowTopic, OnItself},
        {99, 1, OnTopic, NotFound},        {1, 99, AboveTopic, NotFound},
        {5, 6, OnTopic, Allowed},          {3, 1, AboveTopic, Allowed},
        {1, 6, BelowTopic, Allowed},       {5, 3, BelowTopic, Allowed},
        {3, 2, OnTopic, Allowed},
    };
    // Each refused case must also make DropTopic return false. The checks below then confirm the
    // tree is unchanged.
    for (const DropCase& c : cases) {
        EXPECT_EQ(helpdesk::CheckTopicDrop(db(), c.topic, c.target, c.position), c.check)
            << c.topic << " to " << c.target << " at " << static_cast<int>(c.position);
        if (c.check != Allowed) {
            EXPECT_FALSE(helpdesk::DropTopic(db(), c.topic, c.target, c.position));
        }
    }
    EXPECT_EQ(Children(0), (std::vector<int>{1, 6}));
    EXPECT_EQ(Children(1), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(Children(3), (std::vector<int>{5}));

    // A parent chain that loops (a parent chosen in the topic dialog) still
    // ends the check.
    db().dbMain().ExecSQL("UPDATE \"topic\" SET \"parent\" = 5 WHERE \"id_topic\" = 1");
    // After the update 1, 3 and 5 form a loop of parents. Walking up from 5 never meets 6, so the
    // check ends with Allowed. From 1 it meets 3, which gives IntoItsBranch.
    EXPECT_EQ(helpdesk::CheckTopicDrop(db(), 6, 5, OnTopic), Allowed);
    EXPECT_EQ(helpdesk::CheckTopicDrop(db(), 3, 1, OnTopic), IntoItsBranch);
}

// Dropped on a topic it becomes its child; above or below one, its sibling
// right there. The file read again holds the new tree, each topic whole.
TEST_F(TopicCommands, DropsMoveTopicsAndTheFileKeepsTheNewTree) {
    using enum helpdesk::TDropPosition;
    // The body is set so that the reopened file can show that a moved topic keeps it.
    At(5).Edit();
    topic_.FieldByName("body").SetAsString("<p>Serwer pośredniczący</p>");
    topic_.Post();

    // Traced: 5 on 6 gives 6:{5} and 3:{}. 6 above 2 gives 1:{6,2,3,4} and 0:{1}. 2 below 4 gives
    // 1:{6,3,4,2}. 4 above 1 gives 0:{4,1} and 1:{6,3,2}. 3 below 6 leaves that order.
    EXPECT_TRUE(helpdesk::DropTopic(db(), 5, 6, OnTopic));
    EXPECT_TRUE(helpdesk::DropTopic(db(), 6, 2, AboveTopic)) << "a branch moves whole";
    EXPECT_TRUE(helpdesk::DropTopic(db(), 2, 4, BelowTopic));
    EXPECT_TRUE(helpdesk::DropTopic(db(), 4, 1, AboveTopic));
    EXPECT_TRUE(helpdesk::DropTopic(db(), 3, 6, BelowTopic));

    // topic_ is closed before the database and reopened on the same index afterwards.
    topic_.Close();
    const std::string file = fx_.AppInfo().DatabaseFile;
    db().CloseDatabase();
    db().OpenDatabase(file);
    EXPECT_EQ(Children(0), (std::vector<int>{4, 1}));
    EXPECT_EQ(Children(1), (std::vector<int>{6, 3, 2}));
    EXPECT_EQ(Children(6), (std::vector<int>{5}));
    EXPECT_TRUE(Children(3).empty());
    // All six orders must be distinct, and the smallest one must be above 0.
    auto orders = db().dbMain().Query("SELECT COUNT(DISTINCT \"order\"), COUNT(*), "
                                      "MIN(\"order\") FROM \"topic\"");
    EXPECT_EQ(orders.rows[0][0].Integer(), 6);
    EXPECT_EQ(orders.rows[0][1].Integer(), 6);
    EXPECT_GT(orders.rows[0][2].Integer(), 0);
    helpdesk::TTopicRec proxy;
    db().GetTopicInfo(5, proxy);
    EXPECT_EQ(proxy.Caption, "Proxy");
    EXPECT_EQ(proxy.Code, "TfraProxy");
    topic_.Open();
    topic_.SetIndex("idxID");
    EXPECT_EQ(At(5).FieldByName("body").AsString(), "<p>Serwer pośredniczący</p>");
}

TEST_F(TopicCommands, ACaptionEditedInTheTreeIsStoredUnlessBlank) {
    // A caption of more than 128 characters is cut to 128. A blank caption returns false and
    // leaves the stored caption as it was.
    EXPECT_TRUE(helpdesk::RenameTopic(At(2), "Logowanie rodzica"));
    EXPECT_EQ(At(2).FieldByName("caption").AsString(), "Logowanie rodzica");
    for (const char* blank : {"", "   ", "\t"})
        EXPECT_FALSE(helpdesk::RenameTopic(At(2), blank));
    EXPECT_EQ(At(2).FieldByName("caption").AsString(), "Logowanie rodzica");
    EXPECT_TRUE(helpdesk::RenameTopic(At(3), std::string(200, 'x')));
    EXPECT_EQ(At(3).FieldByName("caption").AsString(), std::string(128, 'x'));
}

TEST_F(TopicCommands, NewTopicsTakeTheSmallestFreeIdAndKeepAGivenCode) {
    Table topics(db().dbMain(), helpdesk::kTopicTable, platform::db::Access::ReadWrite);
    // With no code and parent 0, AppendNewTopic leaves the table browsing and appends no record.
    helpdesk::AppendNewTopic(topics, "", 0);
    EXPECT_EQ(topics.State(), platform::db::EditState::Browse) << "no code, no parent: no record";

    helpdesk::AppendNewTopic(topics, "idh_newcode", 0);
    // Ids 1 to 6 are taken, so the smallest free id is 7.
    EXPECT_EQ(helpdesk::AssignNewTopicID(db(), topics), 7);
    topics.Post();
    EXPECT_EQ(At(7).FieldByName("code").AsString(), "idh_newcode");

    ASSERT_TRUE(helpdesk::DeleteTopic(db(), 2));
    // Once 2 is deleted it is the smallest free id. With no code given, the code is made from the
    // id as "idh_2", and the given parent 3 is kept.
    helpdesk::AppendNewTopic(topics, "", 3);
    EXPECT_EQ(helpdesk::AssignNewTopicID(db(), topics), 2) << "a freed id is reused";
    topics.Post();
    EXPECT_EQ(At(2).FieldByName("code").AsString(), "idh_2");
    EXPECT_EQ(Field(2, "parent"), 3);
}

TEST_F(TopicCommands, TheFirstTopicOfAnEmptyDatabaseIsNumberOne) {
    helpdesk::HelpDatabase& empty = db();
    empty.OpenDatabase(fx_.MakeFile("empty.sbd"));
    Table topics(empty.dbMain(), helpdesk::kTopicTable, platform::db::Access::ReadWrite);
    // A plain Append on an empty table gets id 1, code "idh_1" and parent 0.
    topics.Append();
    EXPECT_EQ(helpdesk::AssignNewTopicID(empty, topics), 1);
    EXPECT_EQ(topics.FieldByName("code").AsString(), "idh_1");
    EXPECT_EQ(topics.FieldByName("parent").AsInteger(), 0);
    topics.Post();
}

TEST_F(TopicCommands, DeletingRefusesParentsAndTakesTheKeywordLinksAlong) {
    helpdesk::TTopicRec rec;
    // rec is filled even when the topic has children.
    EXPECT_EQ(helpdesk::CheckTopicDeletable(db(), 3, rec), helpdesk::TDeleteCheck::HasChildren);
    EXPECT_EQ(rec.Caption, "Opcje");
    EXPECT_EQ(helpdesk::CheckTopicDeletable(db(), 42, rec), helpdesk::TDeleteCheck::NotFound);
    EXPECT_EQ(helpdesk::CheckTopicDeletable(db(), 4, rec), helpdesk::TDeleteCheck::Deletable);
    EXPECT_EQ(rec.Code, "TfrmPassword");

    db().AddTopicKeywords(4, {"hasło", "konto"});
    db().AddTopicKeywords(2, {"hasło"});
    // Deleting 4 removes its two keyword links and leaves the one of topic 2. A second delete
    // finds nothing and returns false.
    EXPECT_TRUE(helpdesk::DeleteTopic(db(), 4));
    EXPECT_FALSE(helpdesk::DeleteTopic(db(), 4)) << "gone meanwhile";
    EXPECT_EQ(db().dbMain().TableRecordCount("keyword_topic"), 1);
    // A new topic that takes the freed id starts without keywords.
    Table topics(db().dbMain(), helpdesk::kTopicTable, platform::db::Access::ReadWrite);
    topics.Append();
    EXPECT_EQ(helpdesk::AssignNewTopicID(db(), topics), 4);
    topics.Post();
    EXPECT_TRUE(db().TopicKeywords(4).empty());
    EXPECT_EQ(db().TopicKeywords(2), (Texts{"hasło"}));
}

TEST(LinkCheck, ACaptionOfBlanksIsEmptyAndATargetMustBeChosen) {
    using helpdesk::TLinkCheck;
    // A blank caption is reported before the target is looked at. -1 means no target was chosen,
    // while 0 is a valid one.
    EXPECT_EQ(helpdesk::CheckLink("   ", 3), TLinkCheck::EmptyCaption);
    EXPECT_EQ(helpdesk::CheckLink("", -1), TLinkCheck::EmptyCaption);
    EXPECT_EQ(helpdesk::CheckLink(" Opcje ", -1), TLinkCheck::NoTarget);
    EXPECT_EQ(helpdesk::CheckLink(" Opcje ", 0), TLinkCheck::Ok);
}

TEST_F(TopicCommands, TopicKeywordListChangesOnlyWhenEditedAndLinksKnownKeywords) {
    db().AddTopicKeywords(2, {"Hasło", "Logowanie"});
    // SetTopic loads a topic's links. SaveKeywords writes only when the list has changed.
    helpdesk::TTopicKeywords list(db());
    list.SetTopic(4);
    EXPECT_TRUE(list.Keywords().empty());
    EXPECT_FALSE(list.Changed());
    list.SaveKeywords();
    EXPECT_EQ(db().dbMain().TableRecordCount("keyword_topic"), 2) << "nothing written";

    list.SetTopic(2);
    EXPECT_EQ(list.Keywords(), (Texts{"Hasło", "Logowanie"}));
    // Adding text already in the list returns false. InTopic compares exactly, while
    // IsKnownKeyword looks in the keyword table without regard to case.
    EXPECT_FALSE(list.AddKeyword("Hasło")) << "exactly that text: only a beep";
    EXPECT_FALSE(list.Changed());
    EXPECT_TRUE(list.InTopic("Hasło"));
    EXPECT_FALSE(list.InTopic("hasło"));

    EXPECT_TRUE(list.IsKnownKeyword("LOGOWANIE")) << "drawn black";
    EXPECT_FALSE(list.IsKnownKeyword("Rodzic")) << "drawn green";
    // The index starts at 0, so "Logowanie" is removed. "hasŁo" is not an exact match and is
    // added, then saved as the existing "Hasło".
    list.RemoveKeyword(1);
    EXPECT_TRUE(list.AddKeyword("hasŁo"));
    EXPECT_TRUE(list.AddKeyword("Rodzic"));
    // NearestKeyword searches the keyword table, which still holds "Logowanie" after its link is
    // removed.
    EXPECT_EQ(list.NearestKeyword("l"), "Logowanie");
    list.SaveKeywords();
    EXPECT_FALSE(list.Changed());
    EXPECT_EQ(db().TopicKeywords(2), (Texts{"Hasło", "Rodzic"}))
        << "a case variant links the existing keyword, once";
    // Only "Rodzic" is new, so the table grows from 2 keywords to 3.
    EXPECT_EQ(db().dbMain().TableRecordCount("keyword"), 3);
}

} // namespace
