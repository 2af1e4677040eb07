// The topic tree's shape checked before it is built, mended by Data Repair,
// and the bounds of what the topic viewer is given to lay out.
#include "helpdesk/core/TopicShape.h"

#include "helpdesk/core/HelpDatabase.h"
#include "helpdesk/core/TopicHtmlBounds.h"
#include "tests/helpdesk/HelpFixture.h"
#include "tests/helpdesk/HostileFiles.h"

#include <gtest/gtest.h>

namespace {

using helpdesk::TopicLink;
using std::nullopt;

struct ShapeCase {
    const char* name;
    std::vector<TopicLink> topics;
    std::vector<int> parentRows;
    std::size_t faults;
};

TEST(TopicShape, EveryRowIsPlacedOnceAndEachFaultIsNamed) {
    const ShapeCase cases[] = {
        {"sound", {{1, 0}, {2, 1}, {3, 2}, {4, 0}}, {-1, 0, 1, -1}, 0},
        {"missing parent stands at the top", {{1, 0}, {2, 9}}, {-1, -1}, 0},
        {"two topics each other's parent", {{1, 0}, {2, 3}, {3, 2}}, {-1, -1, 1}, 1},
        {"its own parent", {{1, 1}}, {-1}, 1},
        {"a long loop", {{1, 4}, {2, 1}, {3, 2}, {4, 3}, {5, 4}}, {-1, 0, 1, 2, 3}, 1},
        {"no number", {{1, 0}, {nullopt, 1}, {3, 0}}, {-1, -1, -1}, 1},
        {"number 0 under a topic under the top", {{1, 0}, {0, 1}, {3, 0}}, {-1, -1, -1}, 1},
        {"no parent", {{1, 0}, {2, nullopt}}, {-1, -1}, 1},
        {"a number used twice", {{1, 0}, {1, 0}, {2, 1}}, {-1, -1, 0}, 1},
    };
    for (const auto& c : cases) {
        const auto placement = helpdesk::PlaceTopics(c.topics);
        EXPECT_EQ(placement.ParentRow, c.parentRows) << c.name;
        EXPECT_EQ(placement.Faults.size(), c.faults) << c.name;
    }
}

TEST(TopicShape, ALoopOfManyThousandTopicsIsFoundInOnePass) {
    std::vector<TopicLink> topics;
    for (int id = 1; id <= 20000; ++id)
        topics.push_back({id, id == 1 ? 20000 : id - 1});
    const auto placement = helpdesk::PlaceTopics(topics);
    ASSERT_EQ(placement.Faults.size(), 1u);
    EXPECT_EQ(std::count(placement.ParentRow.begin(), placement.ParentRow.end(), -1), 1);
}

// Each damaged file of the table opens, and Data Repair leaves it sound.
TEST(TopicShape, DataRepairMendsEveryDamagedFileOfTheTable) {
    for (const auto& hostile : helpdesk_test::HostileFiles()) {
        if (hostile.kind != helpdesk_test::Hostility::Damaged)
            continue;
        helpdesk_test::HelpFixture fx;
        const std::string file = fx.Path("wrogi.sbd");
        hostile.make(file, helpdesk_test::kPassword);
        auto& db = fx.Module();
        ASSERT_EQ(db.OpenDatabase(file), helpdesk::OpenResult::Opened) << hostile.name;
        EXPECT_TRUE(db.RepairDatabase()) << hostile.name << ": " << db.LastRepairError();
        ASSERT_TRUE(db.IsDatabaseOpen()) << hostile.name;
        const auto placement = helpdesk::PlaceTopics(helpdesk::ReadTopicLinks(db.dbMain()));
        EXPECT_TRUE(placement.Faults.empty()) << hostile.name << ": " << placement.Faults[0];
        EXPECT_EQ(db.GetOption("usekeywords"), "True") << hostile.name;
        EXPECT_GE(db.dbMain().TableRecordCount("topic"), 2) << hostile.name;
        EXPECT_EQ(db.dbMain().Query("SELECT \"code\" FROM \"topic\" LIMIT 1").rows.size(), 1u)
            << hostile.name;
    }
}

TEST(TopicShape, MendingKeepsEveryTopicAndItsSoundParents) {
    helpdesk_test::HelpFixture fx;
    const std::string file = fx.MakeFile(
        "v.sbd", {{1, 0, "A", "a"}, {2, 1, "B", "b"}, {3, 4, "C", "c"}, {4, 3, "D", "d"}});
    auto& db = fx.Module();
    ASSERT_EQ(db.OpenDatabase(file), helpdesk::OpenResult::Opened);
    db.dbMain().ExecSQL("UPDATE \"topic\" SET \"id_topic\" = NULL WHERE \"id_topic\" = 2");
    EXPECT_EQ(helpdesk::MendTopicTree(db.dbMain()), 2);
    auto rows = db.dbMain().Query(
        "SELECT \"caption\", \"id_topic\", \"parent\" FROM \"topic\" ORDER BY \"order\"");
    ASSERT_EQ(rows.rows.size(), 4u);
    EXPECT_EQ(rows.rows[1][1].Integer(), 5) << "a free number";
    EXPECT_EQ(rows.rows[1][2].Integer(), 1) << "its parent stays";
    EXPECT_EQ(rows.rows[2][2].Integer(), 0) << "the loop is cut where it was entered";
    EXPECT_EQ(rows.rows[3][2].Integer(), 3);
    EXPECT_EQ(helpdesk::MendTopicTree(db.dbMain()), 0);
}

std::string Nested(const std::string& open, const std::string& close, int depth) {
    std::string html;
    for (int i = 0; i < depth; ++i)
        html += open + std::to_string(i);
    for (int i = 0; i < depth; ++i)
        html += close;
    return html;
}

int Count(const std::string& text, const std::string& what) {
    int count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(TopicHtmlBounds, TopicsBeyondTheBoundsAreCutWithANoteAndOthersStayAsTheyAre) {
    const std::string table = Nested("<table><tr><td>", "</td></tr></table>", 60);
    const std::string divs = Nested("<div>", "</div>", 3000);
    const std::string large(helpdesk::kMaxTopicHtmlBytes * 3, 'a');
    const std::string plain = "<p>Jeden<br/>dwa <img src=\"x.png\"><p>trzy</p><!-- > -->"
                              "<table><tr><td>a<td>b</table>";
    const struct {
        const char* name;
        const std::string& html;
        bool cut;
        int tables;
        int divs;
    } cases[] = {
        {"60 nested tables", table, true, helpdesk::kMaxTableDepth, 0},
        {"3000 nested elements", divs, true, 0, helpdesk::kMaxElementDepth},
        {"a large topic", large, true, 0, 0},
        {"an ordinary topic", plain, false, 1, 0},
    };
    for (const auto& c : cases) {
        const auto bounded = helpdesk::BoundTopicHtml(c.html);
        EXPECT_EQ(bounded.Cut, c.cut) << c.name;
        EXPECT_EQ(Count(bounded.Html, "<table>"), c.tables) << c.name;
        EXPECT_EQ(Count(bounded.Html, "</table>"), c.tables) << c.name;
        EXPECT_EQ(Count(bounded.Html, "<div>"), c.divs) << c.name;
        EXPECT_LE(bounded.Html.size(), helpdesk::kMaxTopicHtmlBytes + 200) << c.name;
        if (!c.cut) {
            EXPECT_EQ(bounded.Html, c.html) << c.name;
        }
    }
    // The text of what was flattened stays.
    EXPECT_NE(helpdesk::BoundTopicHtml(table).Html.find("59"), std::string::npos);
}

} // namespace
