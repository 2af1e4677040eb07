#pragma once

#include <QHash>
#include <Qt>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace helpdesk {

class HelpDatabase;

// The columns of a topic tree.
enum TTopicTreeColumn { tcCaption = 0, tcCode = 1, tcTopicID = 2 };
// Each item's id_topic, its status and whether it is expanded by default.
inline constexpr int kTopicIDRole = Qt::UserRole;
inline constexpr int kTopicStatusRole = Qt::UserRole + 1;
inline constexpr int kDefaultStateRole = Qt::UserRole + 2;
inline constexpr int kTopicIconRole = Qt::UserRole + 3;

struct TTopicTreeItems {
    QHash<int, QTreeWidgetItem*> ByOrder;
    QHash<int, QTreeWidgetItem*> ByID;
    // What is wrong with the file's tree (PlaceTopics); empty when sound.
    std::vector<std::string> Faults;
};

// Fills the tree with every topic of the open database, siblings in order;
// a topic whose parent is missing, or whose parents loop, stands at the top.
// Each node shows its picture by TopicImageIndex.
TTopicTreeItems FillTopicTree(QTreeWidget& Tree, HelpDatabase& Database);
// The node's picture again (after it was expanded or collapsed).
void UpdateTopicImage(QTreeWidgetItem& Item);

} // namespace helpdesk
