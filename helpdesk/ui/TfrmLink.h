#pragma once

#include "foundation/ui/T_frmStdDlg.h"
#include "helpdesk/core/TopicCommands.h"

#include <memory>

class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class TfrmLink;
}

namespace helpdesk {

class HelpDatabase;

// A link's caption and its target topic, chosen in a drop-down tree of all
// topics: Enter or a double click chooses (a double click also fills an
// empty caption), Escape closes the tree without choosing.
class TfrmLink : public foundation::ui::T_frmStdDlg {
    Q_OBJECT

public:
    TfrmLink(HelpDatabase& Database, const QString& Caption);
    ~TfrmLink() override;
    Ui::TfrmLink& Form() { return *ui; }
    QTreeWidget& TargetTree() { return *trvTarget_; }
    int TargetID() const { return targetID_; }

    void DropDownTarget();
    void SelectTarget(QTreeWidgetItem& Item, bool FillCaption);

public slots:
    void btnOkClick() override;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void FillTree();

    std::unique_ptr<Ui::TfrmLink> ui;
    HelpDatabase& database_;
    QTreeWidget* trvTarget_;
    int targetID_ = -1;
};

// The link dialog on the editor's selected text; Ok is false after Cancel.
TLinkRec LinkDialog(HelpDatabase& Database, const QString& Caption);

} // namespace helpdesk
