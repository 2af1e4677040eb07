#pragma once

#include "helpdesk/core/TopicCommands.h"

#include <QTreeWidget>
#include <functional>
#include <optional>

namespace helpdesk {

// The main window's topic tree (ctlTopicTree) with the edit layout's drag and
// drop of topics and in-place editing of a caption. The tree only finds where
// a drop would land and which caption was typed; the window decides through
// the topic commands and rebuilds the tree from the file.
class TTopicTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    struct TTopicDrop {
        int TopicID;
        int TargetID;
        TDropPosition Position;
    };

    explicit TTopicTreeWidget(QWidget* Parent = nullptr);

    // Both on in the edit layout, off in the view layout.
    void SetTopicEditing(bool Value);

    // Whether the drop may move the topic (while dragging).
    std::function<bool(const TTopicDrop&)> OnCheckDrop;
    // The drop itself, called once the drag has ended.
    std::function<void(const TTopicDrop&)> OnDrop;
    // A caption typed in place; false keeps the old one.
    std::function<bool(int TopicID, const QString& Caption)> OnCaptionEdited;

protected:
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) override;
    void commitData(QWidget* Editor) override;

private:
    // The dragged topic and where it would land; nothing off the items.
    std::optional<TTopicDrop> DropAt(const QPoint& Position) const;

    QPersistentModelIndex editing_;
};

} // namespace helpdesk
