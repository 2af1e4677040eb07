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
    Table topic_{db().dbMain(), helpdesk::kTopicTable};
};

TEST_F(TopicCommands, StatusCarriesTheCommentMarkOnlyForARealComment) {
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
    EXPECT_FALSE(helpdesk::MoveTopic(db(), 2, TMoveDirection::Up)) << "first child";
    EXPECT_FALSE(helpdesk::MoveTopic(db(), 4, TMoveDirection::Down)) << "last child";
    EXPECT_FALSE(helpdesk::MoveTopic(db(), 5, TMoveDirection::Up)) << "only child";
    EXPECT_FALSE(helpdesk::MoveTopic(db(), 99, TMoveDirection::Up)) << "missing topic";
    EXPECT_EQ(Children(1), (std::vector<int>{2, 3, 4}));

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
    EXPECT_TRUE(helpdesk::MoveTopicLeft(db(), At(5)));
    EXPECT_EQ(Field(5, "parent"), 1);
    EXPECT_EQ(Field(5, "order"), order) << "keeps its order";
    EXPECT_TRUE(helpdesk::MoveTopicLeft(db(), At(5)));
    EXPECT_EQ(Field(5, "parent"), 0) << "a child of a top-level topic becomes top-level";
    EXPECT_EQ(Children(0), (std::vector<int>{1, 5, 6}));

    At(2).Edit();
    topic_.FieldByName("parent").SetAsInteger(77);
    topic_.Post();
    EXPECT_FALSE(helpdesk::MoveTopicLeft(db(), At(2))) << "parent gone";
    EXPECT_EQ(Field(2, "parent"), 77);
}

TEST_F(TopicCommands, NewTopicsTakeTheSmallestFreeIdAndKeepAGivenCode) {
    Table topics(db().dbMain(), helpdesk::kTopicTable, platform::db::Access::ReadWrite);
    helpdesk::AppendNewTopic(topics, "", 0);
    EXPECT_EQ(topics.State(), platform::db::EditState::Browse) << "no code, no parent: no record";

    helpdesk::AppendNewTopic(topics, "idh_newcode", 0);
    EXPECT_EQ(helpdesk::AssignNewTopicID(db(), topics), 7);
    topics.Post();
    EXPECT_EQ(At(7).FieldByName("code").AsString(), "idh_newcode");

    ASSERT_TRUE(helpdesk::DeleteTopic(db(), 2));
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
    topics.Append();
    EXPECT_EQ(helpdesk::AssignNewTopicID(empty, topics), 1);
    EXPECT_EQ(topics.FieldByName("code").AsString(), "idh_1");
    EXPECT_EQ(topics.FieldByName("parent").AsInteger(), 0);
    topics.Post();
}

TEST_F(TopicCommands, DeletingRefusesParentsAndTakesTheKeywordLinksAlong) {
    helpdesk::TTopicRec rec;
    EXPECT_EQ(helpdesk::CheckTopicDeletable(db(), 3, rec), helpdesk::TDeleteCheck::HasChildren);
    EXPECT_EQ(rec.Caption, "Opcje");
    EXPECT_EQ(helpdesk::CheckTopicDeletable(db(), 42, rec), helpdesk::TDeleteCheck::NotFound);
    EXPECT_EQ(helpdesk::CheckTopicDeletable(db(), 4, rec), helpdesk::TDeleteCheck::Deletable);
    EXPECT_EQ(rec.Code, "TfrmPassword");

    db().AddTopicKeywords(4, {"hasło", "konto"});
    db().AddTopicKeywords(2, {"hasło"});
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
    EXPECT_EQ(helpdesk::CheckLink("   ", 3), TLinkCheck::EmptyCaption);
    EXPECT_EQ(helpdesk::CheckLink("", -1), TLinkCheck::EmptyCaption);
    EXPECT_EQ(helpdesk::CheckLink(" Opcje ", -1), TLinkCheck::NoTarget);
    EXPECT_EQ(helpdesk::CheckLink(" Opcje ", 0), TLinkCheck::Ok);
}

TEST_F(TopicCommands, TopicKeywordListChangesOnlyWhenEditedAndLinksKnownKeywords) {
    db().AddTopicKeywords(2, {"Hasło", "Logowanie"});
    helpdesk::TTopicKeywords list(db());
    list.SetTopic(4);
    EXPECT_TRUE(list.Keywords().empty());
    EXPECT_FALSE(list.Changed());
    list.SaveKeywords();
    EXPECT_EQ(db().dbMain().TableRecordCount("keyword_topic"), 2) << "nothing written";

    list.SetTopic(2);
    EXPECT_EQ(list.Keywords(), (Texts{"Hasło", "Logowanie"}));
    EXPECT_FALSE(list.AddKeyword("Hasło")) << "exactly that text: only a beep";
    EXPECT_FALSE(list.Changed());
    EXPECT_TRUE(list.InTopic("Hasło"));
    EXPECT_FALSE(list.InTopic("hasło"));

    EXPECT_TRUE(list.IsKnownKeyword("LOGOWANIE")) << "drawn black";
    EXPECT_FALSE(list.IsKnownKeyword("Rodzic")) << "drawn green";
    list.RemoveKeyword(1);
    EXPECT_TRUE(list.AddKeyword("hasŁo"));
    EXPECT_TRUE(list.AddKeyword("Rodzic"));
    EXPECT_EQ(list.NearestKeyword("l"), "Logowanie");
    list.SaveKeywords();
    EXPECT_FALSE(list.Changed());
    EXPECT_EQ(db().TopicKeywords(2), (Texts{"Hasło", "Rodzic"}))
        << "a case variant links the existing keyword, once";
    EXPECT_EQ(db().dbMain().TableRecordCount("keyword"), 3);
}

} // namespace
