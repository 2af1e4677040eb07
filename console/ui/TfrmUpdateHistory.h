#pragma once

#include "console/core/VersionHistory.h"
#include "foundation/ui/T_frmStdForm.h"

#include <memory>
#include <vector>

namespace Ui {
class TfrmUpdateHistory;
}

// "Historia aktualizacji baz danych": the rows of table version; a double
// click on a row shows its report below the list.
namespace console {

class TfrmUpdateHistory : public foundation::ui::T_frmStdForm {
    Q_OBJECT
public:
    explicit TfrmUpdateHistory(platform::db::Database& Database, QWidget* Owner = nullptr);
    ~TfrmUpdateHistory() override;

    const std::vector<TVersionRow>& Rows() const { return rows_; }

public slots:
    void grdHistoryDblClick(int Row);

private:
    void ShowRows();

    std::unique_ptr<Ui::TfrmUpdateHistory> ui;
    std::vector<TVersionRow> rows_;
};

} // namespace console
