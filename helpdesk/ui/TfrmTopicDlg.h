#pragma once

#include "foundation/ui/T_frmStdDBDlg.h"

#include <memory>

class QTextDocument;

namespace Ui {
class TfrmTopicDlg;
}

namespace helpdesk {

class HelpDatabase;
class TfraTopicKeywords;

// A topic's properties on the main window's topic table: code, caption,
// parent, number, icon and default state; the links of its text; its
// editorial status and comment; its keywords. A post the table refuses (a
// code or number that another topic has) is shown and the dialog stays.
class TfrmTopicDlg : public foundation::ui::T_frmStdDBDlg {
    Q_OBJECT

public:
    // TopicDocument: the topic's text as the main window's editor holds it.
    TfrmTopicDlg(HelpDatabase& Database, const QTextDocument& TopicDocument);
    ~TfrmTopicDlg() override;
    Ui::TfrmTopicDlg& Form() { return *ui; }
    TfraTopicKeywords& fraTopicKeywords() { return *keywords_; }
    int TopicID() const { return topicID_; }

    void LoadData() override;
    void PrepareAdd() override;
    // A parent in the topic's own branch is refused: the branch would hang
    // from itself and leave the tree.
    bool ValidateData() override;
    void SaveData() override;
    void AfterPost() override;

public slots:
    void btnOkClick() override;

private:
    void LoadControls();
    void FillParents(int Parent);
    void FillLinks();
    void btnGetUniqueIDClick();
    void PagesChange(int Index);

    std::unique_ptr<Ui::TfrmTopicDlg> ui;
    HelpDatabase& database_;
    const QTextDocument& document_;
    TfraTopicKeywords* keywords_;
    int topicID_ = -1;
};

} // namespace helpdesk
