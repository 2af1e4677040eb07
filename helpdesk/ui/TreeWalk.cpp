#include "helpdesk/ui/TreeWalk.h"

#include <QTreeWidget>

namespace helpdesk {
namespace {

void Visit(QTreeWidgetItem& node, const std::function<void(QTreeWidgetItem&)>& callback) {
    callback(node);
    for (int i = 0; i < node.childCount(); ++i)
        Visit(*node.child(i), callback);
}

} // namespace

void ForEachTreeNode(QTreeWidget& Tree, const std::function<void(QTreeWidgetItem&)>& Callback) {
    for (int i = 0; i < Tree.topLevelItemCount(); ++i)
        Visit(*Tree.topLevelItem(i), Callback);
}

} // namespace helpdesk
