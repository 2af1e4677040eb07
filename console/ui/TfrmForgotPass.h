#pragma once

#include "foundation/ui/T_frmStdForm.h"

#include <memory>

namespace Ui {
class TfrmForgotPass;
}

// Shows the unlock code of a requested emergency password (parameter 0) and
// sends it to the maker or copies it.
namespace console {

class TfrmForgotPass : public foundation::ui::T_frmStdForm {
    Q_OBJECT
public:
    explicit TfrmForgotPass(QWidget* Owner = nullptr);
    ~TfrmForgotPass() override;

    // An empty code raises internal error ZRT114.
    bool CanShow() override;
    Ui::TfrmForgotPass& Form() { return *ui; }

public slots:
    void btnSendMailClick();
    void btnCopyClick();
    void btnHelpClick();
    void btnCloseClick();

private:
    std::unique_ptr<Ui::TfrmForgotPass> ui;
};

} // namespace console
