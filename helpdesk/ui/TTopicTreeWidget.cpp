#include "helpdesk/ui/TTopicTreeWidget.h"

#include "helpdesk/ui/TopicTree.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QTimer>

namespace helpdesk {

namespace {

constexpr int kCaptionLength = 128;
constexpr int kAutoExpandDelayMs = 700;

int TopicOf(const QTreeWidgetItem& Item) {
    return Item.data(tcCaption, kTopicIDRole).toInt();
}

} // namespace

// Dragging over a closed topic opens it (scrolling at the edges is the
// view's own).
TTopicTreeWidget::TTopicTreeWidget(QWidget* Parent) : QTreeWidget(Parent) {
    setAutoExpandDelay(kAutoExpandDelayMs);
    SetTopicEditing(false);
}

void TTopicTreeWidget::SetTopicEditing(bool Value) {
    setDragDropMode(Value ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
    setEditTriggers(Value ? QAbstractItemView::SelectedClicked : QAbstractItemView::NoEditTriggers);
}

std::optional<TTopicTreeWidget::TTopicDrop> TTopicTreeWidget::DropAt(const QPoint& Position) const {
    const QTreeWidgetItem* dragged = currentItem();
    const QTreeWidgetItem* target = itemAt(Position);
    if (dragged == nullptr || target == nullptr)
        return std::nullopt;
    switch (dropIndicatorPosition()) {
    case QAbstractItemView::OnItem:
        return TTopicDrop{TopicOf(*dragged), TopicOf(*target), TDropPosition::OnTopic};
    case QAbstractItemView::AboveItem:
        return TTopicDrop{TopicOf(*dragged), TopicOf(*target), TDropPosition::AboveTopic};
    case QAbstractItemView::BelowItem:
        return TTopicDrop{TopicOf(*dragged), TopicOf(*target), TDropPosition::BelowTopic};
    case QAbstractItemView::OnViewport:
        break;
    }
    return std::nullopt;
}

// Qt's own move finds the indicator, expands and scrolls; a drop the topic
// commands refuse shows as not possible.
void TTopicTreeWidget::dragMoveEvent(QDragMoveEvent* Event) {
    QTreeWidget::dragMoveEvent(Event);
    if (!Event->isAccepted())
        return;
    const auto drop = DropAt(Event->position().toPoint());
    if (!drop || !OnCheckDrop || !OnCheckDrop(*drop))
        Event->ignore();
}

// The items are not moved here: the window moves the topic in the file once
// the drag is over and fills the tree again, so the dragged item is never
// taken away from under the drag.
void TTopicTreeWidget::dropEvent(QDropEvent* Event) {
    const auto drop = DropAt(Event->position().toPoint());
    Event->setDropAction(Qt::IgnoreAction);
    Event->accept();
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    if (drop && OnDrop)
        QTimer::singleShot(0, this, [this, drop = *drop] { OnDrop(drop); });
}

bool TTopicTreeWidget::edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) {
    if (Index.column() != tcCaption)
        return false;
    if (QTreeWidgetItem* item = itemFromIndex(Index))
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    if (!QTreeWidget::edit(Index, Trigger, Event))
        return false;
    editing_ = Index;
    if (auto* editor = qobject_cast<QLineEdit*>(indexWidget(Index)))
        editor->setMaxLength(kCaptionLength);
    return true;
}

void TTopicTreeWidget::commitData(QWidget* Editor) {
    auto* line = qobject_cast<QLineEdit*>(Editor);
    QTreeWidgetItem* item = itemFromIndex(editing_);
    if (line == nullptr || item == nullptr || !OnCaptionEdited ||
        !OnCaptionEdited(TopicOf(*item), line->text()))
        return;
    QTreeWidget::commitData(Editor);
}

} // namespace helpdesk
