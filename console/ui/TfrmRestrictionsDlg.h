#pragma once

#include "foundation/ui/T_frmStdDBDlg.h"

#include <memory>

namespace Ui {
class TfrmRestrictionsDlg;
}

// A child's profile: name, password, picture, blocked categories, the two
// download switches and the time rules, read from and written into the
// current row of table user.
namespace console {

class TfrmRestrictionsDlg : public foundation::ui::T_frmStdDBDlg {
    Q_OBJECT
public:
    explicit TfrmRestrictionsDlg(QWidget* Owner = nullptr);
    ~TfrmRestrictionsDlg() override;

    void LoadData() override;
    bool ValidateData() override;
    void SaveData() override;
    void AfterPost() override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    std::unique_ptr<Ui::TfrmRestrictionsDlg> ui;
    void FormCreate();
    // The stored password (a hash), kept when the box is left empty.
    std::string storedPassword_;
};

} // namespace console
