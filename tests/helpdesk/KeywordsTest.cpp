// Keywords of topics: one keyword whatever its letter case, a topic's set
// replaced as a whole, topics found by keyword and keywords by their start.
#include "platform/db/DatabaseError.h"
#include "platform/db/Table.h"
#include "tests/helpdesk/HelpFixture.h"

#include <gtest/gtest.h>

namespace {

using helpdesk::TopicCaption;
using helpdesk_test::HelpFixture;
using Texts = std::vector<std::string>;

class KeywordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts with three topics: root 1 and its two children, 2 and 3.
        std::string file = fx_.MakeFile("vigilor.sbd", {{1, 0, "Start", "idh_start"},
                                                        {2, 1, "Logowanie", "TfrmLogin"},
                                                        {3, 1, "Opcje", "TfrmOptions"}});
        db().OpenDatabase(file);
    }
    helpdesk::HelpDatabase& db() { return fx_.Module(); }
    // Counts rows directly in the open file, bypassing the module's keyword methods.
    int Count(const char* table) { return db().dbMain().TableRecordCount(table); }

    HelpFixture fx_;
};

TEST_F(KeywordsTest, AKeywordIsOneRowWhateverItsLetterCase) {
    db().AddTopicKeywords(1, {"Help", "Łódź"});
    // "help" and "Help" fold to one keyword, as do the three spellings of "Łódź", giving 2 keyword
    // rows. Each topic links to both, giving 4 links. A keyword keeps the spelling it was first
    // stored with, so topic 2 reads back "Help" and "Łódź".
    db().AddTopicKeywords(2, {"help", "ŁÓDŹ", "łódź"});
    EXPECT_EQ(Count("keyword"), 2);
    EXPECT_EQ(Count("keyword_topic"), 4) << "duplicates in one list give one link";
    EXPECT_EQ(db().TopicKeywords(2), (Texts{"Help", "Łódź"}));
    EXPECT_EQ(db().TopicsByKeyword("HELP"),
              (std::vector<TopicCaption>{{1, "Start"}, {2, "Logowanie"}}));
    EXPECT_EQ(db().TopicsByKeyword("łÓdŹ").size(), 2u);
    EXPECT_TRUE(db().TopicsByKeyword("brak").empty());
    // The unique index itself refuses a second spelling.
    platform::db::Table keyword(db().dbMain(), "keyword", platform::db::Access::ReadWrite);
    keyword.Append();
    keyword.FieldByName("keyword").SetAsString("HeLp");
    // Posting "HeLp" fails because the unique index on keyword compares without letter case.
    EXPECT_THROW(keyword.Post(), platform::db::DatabaseError);
}

TEST_F(KeywordsTest, SavingReplacesTheTopicsSetAndKeepsTheKeywords) {
    db().AddTopicKeywords(1, {"Pomoc", "Okno"});
    db().AddTopicKeywords(2, {"Okno"});
    // Saving replaces topic 1's whole set. "okno" reuses the stored "Okno" row, "Nowe" is added,
    // and the link to "Pomoc" is removed while the keyword itself stays.
    db().SaveTopicKeywords(1, {"okno", "Nowe"});
    EXPECT_EQ(db().TopicKeywords(1), (Texts{"Okno", "Nowe"}));
    EXPECT_EQ(db().TopicKeywords(2), (Texts{"Okno"}));
    EXPECT_EQ(Count("keyword"), 3) << "Pomoc stays, unassigned";
    EXPECT_EQ(Count("keyword_topic"), 3);
    platform::db::Table keyword(db().dbMain(), "keyword", platform::db::Access::ReadOnly);
    keyword.SetIndex("idxKeyword");
    // The lower-case "pomoc" finds "Pomoc" through the case-insensitive index.
    ASSERT_TRUE(keyword.FindKey({"pomoc"}));
    EXPECT_TRUE(db().KeywordNotAssigned(keyword.FieldByName("id_keyword").AsInteger()));
    ASSERT_TRUE(keyword.FindKey({"okno"}));
    EXPECT_FALSE(db().KeywordNotAssigned(keyword.FieldByName("id_keyword").AsInteger()));

    // Deleting removes only topic 1's links. All 3 keyword rows remain.
    db().DeleteTopicKeywords(1);
    EXPECT_TRUE(db().TopicKeywords(1).empty());
    EXPECT_EQ(Count("keyword"), 3);
}

TEST_F(KeywordsTest, FindingKeywordsByTheirBeginning) {
    db().AddTopicKeywords(1, {"help", "Help", "Hello", "Pomoc"});
    db().AddTopicKeywords(2, {"helper"});
    // "help" and "Help" are one row, stored as "help". The empty prefix lists every keyword in
    // case-insensitive order. The prefix match itself respects case, so "Hel" finds only "Hello".
    EXPECT_EQ(db().KeywordsStartingWith(""), (Texts{"Hello", "help", "helper", "Pomoc"}));
    EXPECT_EQ(db().KeywordsStartingWith("Hel"), (Texts{"Hello"}));
    EXPECT_EQ(db().KeywordsStartingWith("hel"), (Texts{"help", "helper"}));
    // "helo" sorts after "hello" and before "help", so the nearest keyword is the first one at or
    // after the text. "q" sorts after every keyword, so it gives "".
    EXPECT_EQ(db().NearestKeyword("HELO"), "help");
    EXPECT_EQ(db().NearestKeyword("q"), "");
}

TEST_F(KeywordsTest, CollectingAFieldKeepsTheCurrentRecord) {
    db().AddTopicKeywords(1, {"a", "b", "c"});
    platform::db::Table keyword(db().dbMain(), "keyword", platform::db::Access::ReadOnly);
    keyword.SetIndex("idxKeyword");
    keyword.FindKey({"b"});
    Texts all;
    // Values are gathered in index order, and the current record is back on "b" afterwards, even
    // when an unknown field name makes the call throw.
    helpdesk::HelpDatabase::CollectFieldValues(keyword, "keyword", all);
    EXPECT_EQ(all, (Texts{"a", "b", "c"}));
    EXPECT_EQ(keyword.FieldByName("keyword").AsString(), "b");
    EXPECT_THROW(helpdesk::HelpDatabase::CollectFieldValues(keyword, "brak", all),
                 platform::db::DatabaseError);
    EXPECT_EQ(keyword.FieldByName("keyword").AsString(), "b");
}

TEST(FoldCaseCollation, LettersOfWindows1250CompareWithoutCase) {
    // Checked through a case-insensitive field of a real file.
    HelpFixture fx;
    fx.Module().OpenDatabase(fx.MakeFile("a.sbd"));
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {{"ĄĆĘŁŃÓŚŹŻ", "ąćęłńóśźż", true},
                 {"Straße", "STRAßE", true},
                 {"Šedý", "šEDÝ", true},
                 {"a", "ą", false},
                 {"abc", "abcd", false}};
    for (const auto& c : cases) {
        // Each pair is compared by the engine under the FOLDCASE collation, which yields 1 or 0.
        auto rows = fx.Module().dbMain().Query("SELECT ? = ? COLLATE FOLDCASE", {c.a, c.b});
        EXPECT_EQ(rows.rows[0][0].Integer() != 0, c.same) << c.a << " / " << c.b;
    }
}

} // namespace
