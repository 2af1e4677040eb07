// The edit layout's splitter when the topic tree asks for more room.
#include "helpdesk/core/TreePaneFit.h"

#include <gtest/gtest.h>

namespace {

struct FitCase {
    const char* name;
    int need, tree, topic, topicMinimum;
    std::optional<helpdesk::TTreePaneFit> fit;
};

TEST(TreePaneFit, TheTreeGetsItsNeedAndTheTopicKeepsItsRoom) {
    const FitCase cases[] = {
        {"room enough", 250, 275, 625, 0, std::nullopt},
        {"exactly enough", 275, 275, 625, 0, std::nullopt},
        {"taken from the topic", 400, 275, 625, 0, helpdesk::TTreePaneFit{400, 500, 0}},
        {"the topic down to 300, window grows", 700, 275, 625, 0,
         helpdesk::TTreePaneFit{700, 300, 100}},
        {"the topic's own minimum", 400, 275, 625, 550, helpdesk::TTreePaneFit{400, 550, 50}},
        {"a window too small for both", 300, 100, 100, 0, helpdesk::TTreePaneFit{300, 300, 400}},
    };
    for (const auto& c : cases) {
        const auto fit = helpdesk::FitTreePane(c.need, c.tree, c.topic, c.topicMinimum);
        ASSERT_EQ(fit.has_value(), c.fit.has_value()) << c.name;
        if (!fit)
            continue;
        EXPECT_EQ(fit->TreeWidth, c.fit->TreeWidth) << c.name;
        EXPECT_EQ(fit->TopicWidth, c.fit->TopicWidth) << c.name;
        EXPECT_EQ(fit->WindowGrowth, c.fit->WindowGrowth) << c.name;
    }
}

} // namespace
