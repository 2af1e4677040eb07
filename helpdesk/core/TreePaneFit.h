#pragma once

#include <optional>

namespace helpdesk {

// The splitter's new sizes for a tree pane that needs more room, and how
// much wider the window must grow to give it.
struct TTreePaneFit {
    int TreeWidth = 0;
    int TopicWidth = 0;
    int WindowGrowth = 0;
};

// The edit layout's splitter: nothing changes while the tree pane has the
// Need it asks for; otherwise the tree gets it, the topic pane keeps at
// least 300 pixels (or its own TopicMinimum when larger) and the window
// grows by what the two panes then lack.
std::optional<TTreePaneFit> FitTreePane(int Need, int Tree, int Topic, int TopicMinimum);

} // namespace helpdesk
