#include "helpdesk/ui/TopicTree.h"

#include "helpdesk/core/HelpDatabase.h"
#include "helpdesk/core/TopicShape.h"
#include "helpdesk/ui/TopicImages.h"

#include <QTreeWidget>
#include <vector>

namespace helpdesk {

using platform::db::Value;

namespace {

QString TextOf(const Value& value) {
    return value.IsText() ? QString::fromStdString(value.Text()) : QString();
}

int IntegerOf(const Value& value) {
    return value.IsInteger() ? static_cast<int>(value.Integer()) : 0;
}

std::optional<int> NumberOf(const Value& value) {
    if (!value.IsInteger())
        return std::nullopt;
    return static_cast<int>(value.Integer());
}

} // namespace

TTopicTreeItems FillTopicTree(QTreeWidget& Tree, HelpDatabase& Database) {
    Tree.clear();
    TTopicTreeItems items;
    if (!Database.IsDatabaseOpen())
        return items;
    auto rows = Database.dbMain().Query(
        "SELECT \"id_topic\", \"parent\", \"caption\", \"order\", \"code\", \"icon\", "
        "\"status\", \"default_state\" FROM \"topic\" ORDER BY \"order\"");
    std::vector<TopicLink> links;
    std::vector<QTreeWidgetItem*> rowItems;
    for (const auto& row : rows.rows) {
        const int id = IntegerOf(row[0]);
        auto* item =
            new QTreeWidgetItem(QStringList{TextOf(row[2]), TextOf(row[4]), QString::number(id)});
        item->setData(tcCaption, kTopicIDRole, id);
        item->setData(tcCaption, kTopicIconRole, IntegerOf(row[5]));
        item->setData(tcCaption, kTopicStatusRole, IntegerOf(row[6]));
        item->setData(tcCaption, kDefaultStateRole, IntegerOf(row[7]) != 0);
        if (!items.ByID.contains(id))
            items.ByID.insert(id, item);
        items.ByOrder.insert(IntegerOf(row[3]), item);
        links.push_back({NumberOf(row[0]), NumberOf(row[1])});
        rowItems.push_back(item);
    }
    TopicPlacement placement = PlaceTopics(links);
    for (std::size_t row = 0; row < rowItems.size(); ++row) {
        const int parent = placement.ParentRow[row];
        if (parent >= 0)
            rowItems[static_cast<std::size_t>(parent)]->addChild(rowItems[row]);
        else
            Tree.addTopLevelItem(rowItems[row]);
    }
    items.Faults = std::move(placement.Faults);
    for (QTreeWidgetItem* item : rowItems)
        UpdateTopicImage(*item);
    return items;
}

void UpdateTopicImage(QTreeWidgetItem& Item) {
    Item.setIcon(tcCaption, TreeImage(HelpDatabase::TopicImageIndex(
                                Item.data(tcCaption, kTopicIconRole).toInt(), Item.childCount() > 0,
                                Item.isExpanded())));
}

} // namespace helpdesk
