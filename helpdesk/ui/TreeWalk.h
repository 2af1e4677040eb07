#pragma once

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace helpdesk {

// Calls Callback with every node of the tree, depth first, each node before
// its children, top-level nodes in order.
void ForEachTreeNode(QTreeWidget& Tree, const std::function<void(QTreeWidgetItem&)>& Callback);

} // namespace helpdesk
