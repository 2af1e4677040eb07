#include "helpdesk/core/TreePaneFit.h"

#include <algorithm>

namespace helpdesk {

namespace {

constexpr int kTopicPaneMinimum = 300;

} // namespace

std::optional<TTreePaneFit> FitTreePane(int Need, int Tree, int Topic, int TopicMinimum) {
    if (Tree >= Need)
        return std::nullopt;
    const int total = Tree + Topic;
    const int keep = std::max(kTopicPaneMinimum, TopicMinimum);
    return TTreePaneFit{Need, std::max(keep, total - Need), std::max(0, Need + keep - total)};
}

} // namespace helpdesk
