#pragma once

#include "foundation/ui/T_fraStdFrame.h"
#include "helpdesk/core/TTopicKeywords.h"

#include <memory>

namespace Ui {
class TfraTopicKeywords;
}

namespace helpdesk {

class HelpDatabase;

// The "Keywords" page of the topic dialog: the topic's keywords on the
// left (typed anew or taken from the list of all keywords on the right);
// a typed keyword that no keyword has yet is drawn green. Ctrl+Delete in
// the topic's grid removes a keyword after the question.
class TfraTopicKeywords : public foundation::ui::T_fraStdFrame {
    Q_OBJECT

public:
    explicit TfraTopicKeywords(HelpDatabase& Database, QWidget* Parent = nullptr);
    ~TfraTopicKeywords() override;
    Ui::TfraTopicKeywords& Form() { return *ui; }
    TTopicKeywords& List() { return list_; }

    void SetTopic(int TopicID);
    void SaveKeywords() { list_.SaveKeywords(); }
    void ActivateFrame() override;

    // The current keyword of the all-keywords grid joins the topic's (a
    // beep when it has it already).
    void AddKeyword();
    void RemoveKeyword();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ShowKeywords();
    void ShowAllKeywords();
    void KeywordEdited(int Row);
    void tbQuickSearchChange(const QString& Text);

    std::unique_ptr<Ui::TfraTopicKeywords> ui;
    TTopicKeywords list_;
    bool showing_ = false;
};

} // namespace helpdesk
