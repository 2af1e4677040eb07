#pragma once

#include "foundation/ui/T_frmStdDlg.h"

#include <memory>

namespace Ui {
class TfrmDeleteTopicDlg;
}

namespace helpdesk {

class HelpDatabase;

// Asks before a topic (parameter 0: its number) is deleted. A topic with
// children, or one that is gone, is refused with a message and the dialog
// is not shown. Cancel has the focus and OK is not the default button, so
// Enter does not delete.
class TfrmDeleteTopicDlg : public foundation::ui::T_frmStdDlg {
    Q_OBJECT

public:
    explicit TfrmDeleteTopicDlg(HelpDatabase& Database);
    ~TfrmDeleteTopicDlg() override;
    Ui::TfrmDeleteTopicDlg& Form() { return *ui; }

    bool CanShow() override;

public slots:
    void btnOkClick() override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    std::unique_ptr<Ui::TfrmDeleteTopicDlg> ui;
    HelpDatabase& database_;
    int topicID_ = -1;
};

// True when the topic was deleted (the dialog closed with OK).
bool DeleteTopicDialog(HelpDatabase& Database, int TopicID);

} // namespace helpdesk
