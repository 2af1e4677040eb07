#pragma once

#include "foundation/ui/T_frmStdForm.h"

#include <memory>

namespace Ui {
class TfrmInterfaceSelectDlg;
}

// The first run's choice between the simple and the advanced interface.
namespace console {

class TfrmInterfaceSelectDlg : public foundation::ui::T_frmStdForm {
    Q_OBJECT
public:
    explicit TfrmInterfaceSelectDlg(QWidget* Owner = nullptr);
    ~TfrmInterfaceSelectDlg() override;

public slots:
    void btnHelpClick();

private:
    std::unique_ptr<Ui::TfrmInterfaceSelectDlg> ui;
};

// Shows the choice; true for the simple interface (OK), false for the
// advanced one (Cancel).
bool ChooseSimpleInterface();

} // namespace console
