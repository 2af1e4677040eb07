#pragma once

#include "foundation/ui/T_fraStdFrame.h"

#include <functional>
#include <memory>

namespace Ui {
class TfraFindKeywords;
}

namespace helpdesk {

class HelpDatabase;

// Topics found by the beginning of a keyword (letter case counts): the
// keywords that begin with the search text, and the topics of the current
// one; a keyword of one topic shows that topic at once, without the list.
class TfraFindKeywords : public foundation::ui::T_fraStdFrame {
    Q_OBJECT

public:
    TfraFindKeywords(HelpDatabase& Database, QWidget* Parent = nullptr);
    ~TfraFindKeywords() override;
    Ui::TfraFindKeywords& Form() { return *ui; }

    // Reads the keywords again (after a database was opened); the current
    // topic stays: only a keyword the user picks changes it.
    void Refresh();
    void ActivateFrame() override;

    // Set by the main window: shows a topic (-1: none).
    std::function<void(int TopicID)> OnTopicSelected;

private:
    void cmbFindKeywordChange();
    void KeywordChanged();
    void TopicChanged();

    std::unique_ptr<Ui::TfraFindKeywords> ui;
    HelpDatabase& database_;
    std::vector<int> topicIds_;
    bool refreshing_ = false;
};

} // namespace helpdesk
