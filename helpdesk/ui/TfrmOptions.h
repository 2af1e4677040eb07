#pragma once

#include "foundation/ui/T_frmStdDBDlg.h"

#include <memory>

namespace Ui {
class TfrmOptions;
}

namespace helpdesk {

// The help database's options: whether the Keywords page is shown, and the
// database version (read-only). OK posts the row.
class TfrmOptions : public foundation::ui::T_frmStdDBDlg {
    Q_OBJECT

public:
    TfrmOptions();
    ~TfrmOptions() override;
    Ui::TfrmOptions& Form() { return *ui; }

    void LoadData() override;
    void SaveData() override;

private:
    std::unique_ptr<Ui::TfrmOptions> ui;
};

} // namespace helpdesk
