#pragma once

#include "foundation/ui/T_frmStdForm.h"

#include <memory>

namespace Ui {
class TfrmKeywords;
}

namespace helpdesk {

class HelpDatabase;

// Every keyword, editable, with a mark on those no topic uses and the
// topics of the current one. Renaming posts when the cell is left; the row
// after the last adds a keyword; Ctrl+Delete removes a keyword after the
// question (its links to topics stay).
class TfrmKeywords : public foundation::ui::T_frmStdForm {
    Q_OBJECT

public:
    explicit TfrmKeywords(HelpDatabase& Database);
    ~TfrmKeywords() override;
    Ui::TfrmKeywords& Form() { return *ui; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Load();
    void AddRow(int id, const QString& keyword);
    void CellChanged(int row, int column);
    void KeywordChanged();
    void tbQuickSearchKeywordChange(const QString& text);

    std::unique_ptr<Ui::TfrmKeywords> ui;
    HelpDatabase& database_;
    bool loading_ = false;
};

} // namespace helpdesk
