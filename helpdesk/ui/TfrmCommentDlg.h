#pragma once

#include "helpdesk/ui/T_frmStdDBHeaderDlg.h"

#include <memory>

namespace Ui {
class TfrmCommentDlg;
}

namespace helpdesk {

// The author's comment on a topic, under the topic's caption; saving sets
// the comment mark of the topic's status.
class TfrmCommentDlg : public T_frmStdDBHeaderDlg {
    Q_OBJECT

public:
    TfrmCommentDlg();
    ~TfrmCommentDlg() override;
    Ui::TfrmCommentDlg& Form() { return *ui; }

    void LoadData() override;
    void SaveData() override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    std::unique_ptr<Ui::TfrmCommentDlg> ui;
};

} // namespace helpdesk
